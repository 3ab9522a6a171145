#include "monitor/qt/PlaceholderPanelFactory.h"

#include <QWidget>

namespace monitor {

namespace {

// What every placeholder panel answers: the calendar is always needed, nothing is chosen.
template <class Interface>
class PlaceholderSearchPanel : public QWidget, public Interface {
public:
    // The widget base comes from QWidget and the rest from the Interface parameter, so one class
    // body serves all three panels. The name becomes the Qt object name, by which findChild can
    // locate the widget.
    PlaceholderSearchPanel(const char* name, QWidget* parent) : QWidget(parent) { setObjectName(name); }

    bool needsCalendar() const override { return true; }
    void clearSnapshot() override {}
    void enableReload() override {}
    void reset(bool /*reloadEnabled*/) override {}
    foundation::Date getSelectedDate() const override { return {}; }
    foundation::DateTime getCurrentDateTime() const override { return foundation::DateTime::unset(); }
    // The one command here with a visible effect: the empty widget is put above its siblings and
    // shown.
    void bringToTop() override {
        raise();
        show();
    }
    void setSnapshot(std::vector<std::uint8_t> /*encoded*/) override {}
};

// A time table without recordings: slices handed to it are dropped, so every later question gets
// the same answer as before.
class PlaceholderTimeTable final : public ITimeTable {
public:
    void setTimeSlices(std::vector<TimeSliceEntry> /*entries*/, const foundation::Date& /*day*/) override {}
    void clear() override {}
    bool isRecorded(const foundation::DateTime& /*time*/, int& row) const override {
        // row is an output and is written even though the answer is false, so the caller does not
        // read an uninitialized value.
        row = -1;
        return false;
    }
    void selectTime(const foundation::DateTime& /*time*/) override {}
    void goToBeginning() override {}
    void goToEnd() override {}
    // A fixed scale above zero, so dividing by it is possible. At 180 seconds per pixel, a day of
    // 86400 seconds takes 480 pixels.
    int secondsPerPixel() const override { return 180; }
    std::uint32_t selectedSection() const override { return 0; }
};

class PlaceholderCalendarPanel final : public PlaceholderSearchPanel<ICalendarSearchPanel> {
public:
    explicit PlaceholderCalendarPanel(QWidget* parent)
        : PlaceholderSearchPanel("calendarSearchPanel", parent) {}
    void setRecordedDays(std::set<foundation::Date> /*days*/,
                         const foundation::Date& /*dayToShow*/) override {}
    // Unset, in step with getCurrentDateTime in the base: no moment is chosen, whatever days were
    // passed in.
    foundation::DateTime getSelectedDateTime() const override { return foundation::DateTime::unset(); }
    int selectionKind() const override { return kBeginning; }
    void enableGoToTime(bool /*enabled*/) override {}
    // The reference points into this panel, so it is valid only as long as the panel lives.
    ITimeTable& timeTable() override { return _table; }

private:
    PlaceholderTimeTable _table;
};

// An event search with nothing picked: both masks have no bit set, and the selected row is -1
// because 0 would be a valid row index.
class PlaceholderEventPanel final : public PlaceholderSearchPanel<IEventSearchPanel> {
public:
    explicit PlaceholderEventPanel(QWidget* parent) : PlaceholderSearchPanel("eventSearchPanel", parent) {}
    void setDates(std::set<foundation::Date> /*days*/) override {}
    void setCameraCount(int /*count*/) override {}
    void setEvents(std::vector<EventEntry> /*entries*/, bool /*next*/, bool /*previous*/) override {}
    std::uint32_t getChannelMask() const override { return 0; }
    std::uint32_t getEventMask() const override { return 0; }
    int selectedRow() const override { return -1; }
};

class PlaceholderTextInPanel final : public PlaceholderSearchPanel<ITextInSearchPanel> {
public:
    explicit PlaceholderTextInPanel(QWidget* parent) : PlaceholderSearchPanel("textInSearchPanel", parent) {}
    void setDates(std::set<foundation::Date> /*days*/) override {}
    void setTextIns(std::vector<TextInEntry> /*entries*/, bool /*next*/, bool /*previous*/) override {}
    // No search texts, whatever entries setTextIns was given.
    std::vector<std::string> getSearchTexts() const override { return {}; }
    int selectedRow() const override { return -1; }
};

// runModal returns at once and isOpen stays false, even between runModal and finish, so a caller
// is not held up by a dialog.
class PlaceholderSavingDialog final : public ISavingDialog {
public:
    void setKind(int /*kind*/) override {}
    void runModal() override {}
    bool isOpen() const override { return false; }
    void setProgress(int /*percent*/) override {}
    void finish(std::string_view /*second*/, bool /*completed*/, std::string_view /*result*/) override {}
};

class PlaceholderGotoTimeDialog final : public IGotoTimeDialog {
public:
    // Returns at once without asking; the false goes together with the unset time below.
    bool runModal() override { return false; }
    foundation::DateTime getDateTime() const override { return foundation::DateTime::unset(); }
};

template <class Interface, class Panel>
HostedPanel<Interface> hosted(Panel* panel) {
    // The same pointer is converted twice, for the two parts of HostedPanel. Interface has to be
    // named in the call, while Panel is deduced from the argument.
    return {panel, panel};
}

}  // namespace

HostedPanel<ICalendarSearchPanel> PlaceholderPanelFactory::createCalendarSearchPanel(QWidget* parent,
                                                                                     platform::IUiLoop&) {
    return hosted<ICalendarSearchPanel>(new PlaceholderCalendarPanel(parent));  // owned by parent
}

HostedPanel<IEventSearchPanel> PlaceholderPanelFactory::createEventSearchPanel(QWidget* parent,
                                                                               platform::IUiLoop&) {
    return hosted<IEventSearchPanel>(new PlaceholderEventPanel(parent));  // owned by parent
}

HostedPanel<ITextInSearchPanel> PlaceholderPanelFactory::createTextInSearchPanel(QWidget* parent,
                                                                                 platform::IUiLoop&) {
    return hosted<ITextInSearchPanel>(new PlaceholderTextInPanel(parent));  // owned by parent
}

std::unique_ptr<ISavingDialog> PlaceholderPanelFactory::createSavingDialog(QWidget*, platform::IUiLoop&) {
    // The parent and the loop are not used, since this dialog is no widget; the unique_ptr alone
    // decides how long it lives.
    return std::make_unique<PlaceholderSavingDialog>();
}

std::unique_ptr<IGotoTimeDialog> PlaceholderPanelFactory::createGotoTimeDialog(QWidget*,
                                                                               const foundation::Date&) {
    // The date passed in is ignored as well, so getDateTime stays unset.
    return std::make_unique<PlaceholderGotoTimeDialog>();
}

}  // namespace monitor
