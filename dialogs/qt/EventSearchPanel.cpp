#include "dialogs/qt/EventSearchPanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/ResultPanelParts.h"

namespace monitor {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

constexpr QRect kEventSnapshotRect(361, 24, 144, 108);
constexpr int kListHeight = 224;
constexpr int kListWidth = 216;

struct TypePlace {
    EventType type;
    int x;
    int y;
    const char* key;
};
// In the boxes' id order: sensor, motion, video loss, text-in, G-sensor, panic.
constexpr std::array<TypePlace, kEventTypes> kTypePlaces{{
    {EventType::sensor, 36, 97, "IDS_SENSOR"},
    {EventType::motion, 141, 97, "IDS_MOTION"},
    {EventType::videoLoss, 36, 119, "IDS_VIDEO_LOSS"},
    {EventType::textIn, 141, 119, "IDS_TEXT_IN"},
    {EventType::gSensor, 246, 119, "IDS_GSENSOR"},
    {EventType::panic, 246, 97, "IDS_PANIC"},
}};

app::LnfStyle checkBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    for (int key = 0; key < images::kDvrEventPopupCount; ++key) {
        style.image(key) = lookImage(lnf, images::kDvrEventPopupFirst + key);
    }
    style.color(8) = lookColour(lnf, colors::kSearchCheckBoxBackground);
    for (int key : {9, 10, 11}) {
        style.color(key) = lookColour(lnf, colors::kPanelCheckBoxText);
    }
    style.color(12) = lookColour(lnf, colors::kPanelCheckBoxText + 1);
    style.font(13) = regularFont();
    return style;
}

}  // namespace

EventSearchPanel::EventSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                   const app::StringTable& texts, app::Setup& setup, bool gSensorEvents)
    : SearchPanelOf(loop, lnf, texts, setup,
                    {images::kSearchPanelLeft, images::kSearchPanelMiddle, images::kSearchPanelRight},
                    kCloseBit, kEventSnapshotRect),
      _gSensorEvents(gSensorEvents) {}

EventSearchPanel::~EventSearchPanel() = default;

void EventSearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    SearchPanel::create(x, y, width, height, parent, id);
    const app::LnfStyle lists = resultListStyle(lnf());
    const app::LnfStyle vertical = listScrollStyle(lnf(), true);
    const app::LnfStyle horizontal = listScrollStyle(lnf(), false);
    _dateBox.create(120, 52, 136, this, kDateBoxId, dateBoxStyle(lnf()), lists, vertical);
    addChild(&_dateBox);
    _results.create(kResultListLeft, 24, kListWidth, kListHeight, this, kResultListId, 0, lists, nullptr,
                    &vertical, &horizontal);
    const QImage* scrollTrack = lookImage(lnf(), images::kTreeVerticalScrollBar[0]);
    _results.insertColumn(0, QString(), kListWidth - (scrollTrack != nullptr ? scrollTrack->width() : 0));
    _results.setSmallImageList(lnf() != nullptr ? lnf()->getImageList(app::lnf_ids::image_lists::kEventIcons)
                                                : nullptr);

    _search.create(282, 243, this, kSearchId, buttonStyle(images::kSearchFirst));
    _next.create(577, 248, this, kNextId, buttonStyle(images::kNextResultsFirst));
    _previous.create(620, 248, this, kPreviousId, buttonStyle(images::kPreviousResultsFirst));
    _reload.create(282, 52, this, kReloadId, buttonStyle(images::kSearchReloadFirst));
    for (app::ImageButton* button : {&_search, &_next, &_previous, &_reload}) {
        addChild(button);
    }
    const app::LnfStyle boxes = checkBoxStyle(lnf());
    _all.create(36, 159, 69, 15, this, kAllBoxId, boxes);
    addChild(&_all);
    for (int n = 1; n <= kEventCameraBoxes; ++n) {
        app::ImageCheckBox& box = cameraBox(n);
        box.create(110 + 42 * ((n - 1) % 4), 159 + 22 * ((n - 1) / 4), 40, 15, this, kAllBoxId + n, boxes);
        box.setText(QString::number(n));
        addChild(&box);
    }
    for (std::size_t i = 0; i < kTypePlaces.size(); ++i) {
        app::ImageCheckBox& box = _types[i];
        box.create(kTypePlaces[i].x, kTypePlaces[i].y, 104, 15, this, kFirstTypeBoxId + static_cast<int>(i),
                   boxes);
        addChild(&box);
    }
    typeBox(EventType::gSensor).setVisible(_gSensorEvents);
    reset(false);
    tooltip().addTool(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().addTool(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().addTool(&_reload, text("IDS_RELOAD"));
    _cameraCount = 0;
    applyDateRule();
    retext();
}

void EventSearchPanel::retext() {
    _all.setText(text("IDS_ALL"));
    for (std::size_t i = 0; i < kTypePlaces.size(); ++i) {
        _types[i].setText(text(kTypePlaces[i].key));
    }
    tooltip().setToolText(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().setToolText(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().setToolText(&_reload, text("IDS_RELOAD"));
}

void EventSearchPanel::enableReload() {
    _reload.setEnabled(true);
}

void EventSearchPanel::reset(bool reloadEnabled) {
    _filling = true;
    emptyDateBox(_dateBox);
    _dateBox.setEnabled(false);
    clearSnapshot();
    clearRows();
    _filling = false;
    for (app::ImageCheckBox& box : _types) {
        box.setEnabled(false);
    }
    for (app::ImageCheckBox& box : _cameras) {
        box.setEnabled(false);
    }
    _all.setEnabled(false);
    for (app::ImageButton* button : {&_search, &_next, &_previous}) {
        button->setEnabled(false);
    }
    _reload.setEnabled(reloadEnabled);
    setNeedsCalendar(!reloadEnabled);
    update();
}

foundation::Date EventSearchPanel::getSelectedDate() const {
    return dateBoxDay(_dateBox);
}

foundation::DateTime EventSearchPanel::getCurrentDateTime() const {
    const int row = selectedRow();
    if (row >= 0 && row < static_cast<int>(_entries.size())) {
        return _entries[static_cast<std::size_t>(row)].time;
    }
    return foundation::DateTime(getSelectedDate(), foundation::Time::unset());
}

void EventSearchPanel::setDates(std::set<foundation::Date> days) {
    if (days.empty()) {
        reset(true);
        return;
    }
    fillDateBox(_dateBox, days);  // notifies: the date rule runs
    setNeedsCalendar(false);
}

void EventSearchPanel::setCameraCount(int count) {
    _cameraCount = count;
}

void EventSearchPanel::clearRows() {
    _results.deleteAllItems();
    _entries.clear();
}

void EventSearchPanel::setEvents(std::vector<EventEntry> entries, bool enableNext, bool enablePrevious) {
    _filling = true;
    clearRows();
    const app::AppConstants& constants = app::AppConstants::getInstance();
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const int index = _results.insertItem(
            static_cast<int>(row),
            QString::fromStdString(eventRowText(entries[row], constants.dateFormat, constants.timeFormat)));
        _results.setItemImage(index, entries[row].icon);
    }
    _entries = std::move(entries);
    _filling = false;
    _next.setEnabled(enableNext);
    _previous.setEnabled(enablePrevious);
}

std::array<bool, kEventCameraBoxes> EventSearchPanel::camerasChecked() const {
    std::array<bool, kEventCameraBoxes> checked{};
    for (std::size_t i = 0; i < checked.size(); ++i) {
        checked[i] = _cameras[i].isChecked();
    }
    return checked;
}

std::array<bool, kEventTypes> EventSearchPanel::typesChecked() const {
    std::array<bool, kEventTypes> checked{};
    for (std::size_t i = 0; i < checked.size(); ++i) {
        checked[i] = _types[i].isChecked();
    }
    return checked;
}

std::uint32_t EventSearchPanel::getChannelMask() const {
    return channelMaskOf(camerasChecked());
}

std::uint32_t EventSearchPanel::getEventMask() const {
    return eventMaskOf(typesChecked());
}

int EventSearchPanel::selectedRow() const {
    return _results.getLastSelectedItem();
}

void EventSearchPanel::applyDateRule() {
    const EventBoxesEnabled enabled =
        eventBoxesEnabled(_dateBox.selected() >= 0, _cameraCount, _gSensorEvents);
    for (std::size_t i = 0; i < _types.size(); ++i) {
        _types[i].setEnabled(enabled.types[i]);
    }
    for (std::size_t i = 0; i < _cameras.size(); ++i) {
        _cameras[i].setEnabled(enabled.cameras[i]);
    }
    _all.setEnabled(enabled.all);
    updateSearchButton();
}

void EventSearchPanel::updateSearchButton() {
    _search.setEnabled(eventSearchEnabled(_dateBox.selected() >= 0, camerasChecked(), typesChecked()));
}

void EventSearchPanel::onCommand(int id) {
    switch (id) {
        case kSearchId:
            notifyParent(static_cast<int>(SearchNotifyCode::eventSearch));
            return;
        case kNextId:
            notifyParent(static_cast<int>(SearchNotifyCode::eventNext));
            return;
        case kPreviousId:
            notifyParent(static_cast<int>(SearchNotifyCode::eventPrevious));
            return;
        case kReloadId:
            notifyParent(static_cast<int>(SearchNotifyCode::eventReload));
            return;
        default:
            break;
    }
    if (id == kAllBoxId) {
        // Every camera box follows, the disabled ones too.
        for (app::ImageCheckBox& box : _cameras) {
            if (box.isChecked() != _all.isChecked()) {
                box.setChecked(_all.isChecked());
                box.update();
            }
        }
    }
    if (id >= kAllBoxId && id <= kLastTypeBoxId) {
        updateSearchButton();
    }
}

void EventSearchPanel::onChildNotify(int id, int code) {
    if (id == kDateBoxId && code == app::NotifyEvent::changed) {
        applyDateRule();
    } else if (id == kResultListId && code == app::NotifyEvent::changed && !_filling) {
        notifyParent(static_cast<int>(SearchNotifyCode::eventJump));
    }
}

void EventSearchPanel::resizeEvent(QResizeEvent* event) {
    SearchPanel::resizeEvent(event);
    if (!isCreated()) {
        return;
    }
    const int listWidth = width() - kResultListLeft;
    _results.setColumnWidth(0, listWidth - _results.verticalScrollBar()->sizeHint().width());
    _results.resize(listWidth, _results.height());
}

void EventSearchPanel::paintTexts(QPainter& painter) {
    if (!isCreated()) {
        return;
    }
    paintCaptions(painter, lnf(), QStringLiteral("EVENT SEARCH"), width());
    paintSectionLabel(painter, lnf(), text("IDS_DATE"), 38);
    paintSectionLabel(painter, lnf(), text("IDS_EVENT_TYPE"), 83);
    paintSectionLabel(painter, lnf(), text("IDS_CAMERA"), 145);
}

}  // namespace monitor
