// The main window's playback road without the window: the fake control's events reach it
// through the real event sink on a headless UI loop (the media thread's three events posted
// across), the scripted search panels and saving dialog are its panels, and a recording window
// stands for the buttons, menus and tool panels. Every panel notice gives its request, the
// control's answers reach the panels as plain values, the playback buttons drive the control and
// the shown buttons, the storage menu follows the recorder's storages, and the backup road runs
// with progress from a second thread.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/SystemLog.h"
#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "monitor/BackupNotices.h"
#include "monitor/MainDispatch.h"
#include "monitor/MainEventSink.h"
#include "monitor/MainPlaybackRoad.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/PanelRecords.h"
#include "tests/monitor/RecordingHandler.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/ScriptedPanels.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor::playback_road {
namespace {

using foundation::Date;
using foundation::DateTime;

// The fake control logs its arguments as text, so expected lines are built from the same number
// format. std::to_string keeps six decimals of a day, about 0.09 seconds, so two times one second
// apart (about 0.0000116 of a day) still give different text. The conversion result is
// dereferenced unchecked, so pass only times that can be converted.
std::string ole(const DateTime& time) {
    return std::to_string(*velmora::toOleDate(time));
}

// Packs the objects into an array variant, the form in which the control hands over its lists. An
// empty vector gives an empty array, which the tests use for a list without entries.
velmora::Variant objects(std::vector<velmora::Ref<velmora::ComObject>> made) {
    std::vector<velmora::Variant> elements;
    for (auto& object : made) {
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(object.get())));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, std::move(elements)));
}

// The recording calendar comes as an array of dates rather than objects, so the element type given
// to the SafeArray has to match the date variants put in. With no times the result is an empty
// array, the calendar of a recorder without recordings.
velmora::Variant dates(const std::vector<DateTime>& times) {
    std::vector<velmora::Variant> elements;
    for (const DateTime& time : times) {
        elements.push_back(velmora::Variant::date(*velmora::toOleDate(time)));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Date, std::move(elements)));
}

// A data object as the control makes them; its plain fields are set through the class's setters.
template <class T>
velmora::Ref<T> create(const velmora::identity::ClassIdentity& identity) {
    // The cast is unchecked, so T has to be the class that the identity's progId creates. The
    // returned Ref is built from the raw pointer and must hold a reference of its own, because
    // made gives up its reference when this function returns.
    velmora::Ref<velmora::ComObject> made = velmora::createObject(identity.progId);
    return velmora::Ref<T>(static_cast<T*>(made.get()));
}

// The type is a single event bit in these tests, from which the road picks the icon; the time must
// come back unchanged in the panel's entry. The object itself is what a later jump passes to the
// control.
velmora::Ref<velmora::ComObject> eventInfo(std::uint8_t type, const DateTime& time, std::uint8_t id) {
    auto event = create<velmora::ComEventInfo>(velmora::identity::kEventInfo);
    event->setType(type);
    event->setTime(time);
    event->setID(id);
    return velmora::Ref<velmora::ComObject>(event.get());
}

// The mask has one bit per camera, bit 0 being camera 0, so 0x0040 stands for camera 6. The
// text-in jump reads it to decide which camera becomes the current one.
velmora::Ref<velmora::ComObject> textInInfo(std::uint32_t mask, const DateTime& time) {
    auto item = create<velmora::ComTextInInfo>(velmora::identity::kTextInInfo);
    item->setChannelMask(foundation::BitMask32(mask));
    item->setTime(time);
    return velmora::Ref<velmora::ComObject>(item.get());
}

// The section number is what a play from the time table passes on as its last argument, so a test
// that gives 7 here can find it again in the logged Play line. The channel mask is fixed at 1.
velmora::Ref<velmora::ComObject> timeSlice(std::int32_t section, const DateTime& from, const DateTime& to) {
    auto slice = create<velmora::ComTimeSlice>(velmora::identity::kTimeSlice);
    slice->setSectionID(section);
    slice->setFrom(*velmora::toOleDate(from));
    slice->setTo(*velmora::toOleDate(to));
    slice->setChannelMask(1);
    return velmora::Ref<velmora::ComObject>(slice.get());
}

// A storage of the type; its identifier stays the library's empty one.
velmora::Ref<velmora::ComObject> storage(std::int32_t type) {
    // Because the identifier is left unset, a storage request in these tests is logged with an
    // empty name whichever storage was picked. Which one was meant shows in the menu states
    // instead. Type 0 gets the record storage text in the menu and type 1 the read-only text.
    auto made = create<velmora::ComRemoteStorageInfo>(velmora::identity::kRemoteStorageInfo);
    made->setStorageType(type);
    return velmora::Ref<velmora::ComObject>(made.get());
}

// The window as the road sees it: buttons, menus and requests recorded; the menus answer what
// the test queued (none: closed without a choice).
class PlaybackWindowRecord final : public IPlaybackRoadWindow {
public:
    // Holds references only, so the control, the tables and the panel factory must outlive this
    // record; the fixture declares them before it.
    PlaybackWindowRecord(testing::FakeVelmora& control, testing::TestTables& tables,
                         testing::ScriptedPanelFactory& panels)
        : _control(control), _tables(tables), _panels(panels) {}

    velmora::IVelmora* control() override { return &_control; }
    MainMode mode() const override { return MainMode::playback; }
    ITextInPanel* textInPanel() override { return &textIn; }
    IGpsPanel* gpsPanel() override { return &map; }
    // The maps keep the last value per command, not the history. Reading one with operator[]
    // inserts false for a command the road never touched, so a false expectation passes both for a
    // button switched off and for one never set.
    void setButtonEnabled(Command command, bool on) override { enabled[command] = on; }
    void setButtonChecked(Command command, bool on) override { checked[command] = on; }
    void setButtonVisible(Command command, bool on) override { visible[command] = on; }
    // Kept as a list so that a test can tell a call with false from no call at all: an empty list
    // means the road left the backup button alone.
    void allowBackupButton(bool allowed) override { backupAllowed.push_back(allowed); }
    void updateTextInPanel(bool active) override { textInUpdates.push_back(active); }
    void showOnlySearchPanel(int panel) override { shownPanels.push_back(panel); }
    // A new list clears the marks, one 0 per item, so states from the previous list cannot be
    // mistaken for those of the new one.
    void setStorageMenu(const std::vector<std::string>& items) override {
        storageItems = items;
        storageStates.assign(items.size(), 0);
    }
    // Only texts are replaced. Items beyond the shorter of the two lists are ignored, so a change
    // of language can neither lengthen the menu nor disturb its marks.
    void retextStorageMenu(const std::vector<std::string>& items) override {
        for (std::size_t i = 0; i < items.size() && i < storageItems.size(); ++i) {
            storageItems[i] = items[i];
        }
    }
    void setStorageMenuStates(const std::vector<int>& states) override { storageStates = states; }
    // Answers are taken from the front, one per opened menu, and -1 stands for a menu closed
    // without a choice. The button is recorded before the answer is looked up, so a closed menu
    // still counts as opened.
    int trackMenu(Command button) override {
        tracked.push_back(button);
        if (menuAnswers.empty()) {
            return -1;
        }
        const int chosen = menuAnswers.front();
        menuAnswers.pop_front();
        return chosen;
    }
    // Goes through the same scripted factory as the panels, so the day asked for ends up in its
    // gotoDays and the typed time comes from its gotoAnswers. The queue has to be filled before
    // the dialog is requested.
    std::unique_ptr<IGotoTimeDialog> makeGotoTimeDialog(const Date& day) override {
        return _panels.createGotoTimeDialog(nullptr, day);
    }
    void repaint() override { ++repaints; }
    std::string_view boxTitle() const override { return "Torvo"; }
    const app::StringTable& texts() const override { return _tables.texts(); }
    app::SystemLogger& systemLog() override { return _tables.systemLog; }

    // Uses find rather than operator[], so it can be const and leaves the map unchanged. A button
    // whose visibility was never set counts as hidden.
    bool shown(Command command) const {
        const auto found = visible.find(command);
        return found != visible.end() && found->second;
    }

    testing::TextInPanelRecord textIn;
    testing::GpsPanelRecord map;
    std::map<Command, bool> enabled;
    std::map<Command, bool> checked;
    std::map<Command, bool> visible;
    std::vector<bool> backupAllowed;
    std::vector<bool> textInUpdates;
    std::vector<int> shownPanels;
    std::vector<std::string> storageItems;
    std::vector<int> storageStates;
    std::vector<Command> tracked;
    std::deque<int> menuAnswers;
    int repaints = 0;

private:
    testing::FakeVelmora& _control;
    testing::TestTables& _tables;
    testing::ScriptedPanelFactory& _panels;
};

// The window's handlers of the control's events as far as the road takes them; the rest are
// only recorded.
class RoadEvents final : public testing::RecordingHandler {
public:
    explicit RoadEvents(MainPlaybackRoad& road) : _road(road) {}

    // The recorder's name, address and the reason are dropped here: the road is told only that
    // playback is gone.
    void onPlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                                std::int32_t, std::int32_t) override {
        _road.onDisconnected();
    }
    void onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                             const velmora::Variant& days) override {
        _road.onRecordingCalendar(days);
    }
    void onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant& slices) override {
        _road.onRecordingTimeSlices(slices);
    }
    void onPlaybackPaused(std::string_view, std::string_view, std::string_view,
                          std::int32_t reason) override {
        _road.onPaused(reason);
    }
    void onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool hasPrevious,
                                     bool hasNext, const velmora::Variant& events) override {
        _road.onEventList(hasPrevious, hasNext, events);
    }
    void onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool hasPrevious,
                                      bool hasNext, const velmora::Variant& items) override {
        _road.onTextInList(hasPrevious, hasNext, items);
    }
    void onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view, std::string_view text,
                                  bool transactionStart, bool transactionEnd) override {
        _road.onTextIn(text, transactionStart, transactionEnd);
    }
    void onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                   std::int32_t result) override {
        _road.onBackupCompleted(result);
    }
    void onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                       const velmora::Variant& storages) override {
        _road.onStorageList(storages);
    }
    void onPlaybackStorageChanged() override { _road.onStorageChanged(); }
    void onPlaybackPlayStarted(const PlayStartedNotice& notice) override { _road.onPlayStarted(notice); }
    // The thread is noted before the road is called, so the list shows where the sink delivered
    // the notice, not where the control fired it.
    void onPlaybackBackupProgress(const BackupProgressNotice& notice) override {
        progressThreads.push_back(std::this_thread::get_id());
        _road.onBackupProgress(notice);
    }

    // The threads the progress notices were handled on.
    std::vector<std::thread::id> progressThreads;

private:
    MainPlaybackRoad& _road;
};

// Joins the real road and event sink to the fakes. An event fired on the control goes through the
// sink to RoadEvents and on to the road, either at once or, for play started, backup progress and
// backup completed, as a message that needs pump(). What the road does then shows in the control's
// call log, the window record and the scripted panels.
class MainPlaybackRoadTest : public ::testing::Test, private platform::IUiMessageHandler {
protected:
    // The loop needs its handler before anything is pumped, and the sink must be advised before a
    // test fires an event. The road then receives the panels it drives, and panels.notify leads
    // back into it. Clearing the log last drops the calls made while wiring up, so a test starts
    // with an empty one.
    MainPlaybackRoadTest() {
        loop.setHandler(this);
        control.advise(&sink);
        road.setPanels(
            panels.createCalendarSearchPanel(nullptr, loop), panels.createEventSearchPanel(nullptr, loop),
            panels.createTextInSearchPanel(nullptr, loop), panels.createSavingDialog(nullptr, loop));
        panels.notify = [this](int id, int code) { road.onSearchPanelNotify(id, code); };
        control.clearCalls();
    }
    // The handler is taken away while the fixture is still whole, so the loop is not left pointing
    // at an object whose members are already being destroyed.
    ~MainPlaybackRoadTest() override { loop.setHandler(nullptr); }

    // The window's loop: the sink's posts, then the road's messages; the others are kept.
    void handleMessage(platform::UiMessage& message) override {
        // The sink is asked first, because the events it posted across are its own messages and
        // have no place in the window's table. When it returns true the message is used up and
        // must not be routed again.
        if (sink.deliver(message)) {
            return;
        }
        const std::optional<MessageOperation> operation = messageOperation(message.id);
        // An unknown id fails the test but does not stop the pump, so the messages behind it are
        // still handled.
        if (!operation) {
            ADD_FAILURE() << "a message the window does not route: " << message.id;
            return;
        }
        // False means the operation is not the road's but the window's. Those are kept in the
        // order of arrival, so a test can check what the road asked of the window, such as hiding
        // the search panels when a play begins.
        if (!road.runMessage(*operation, message)) {
            posted.push_back(*operation);
        }
    }
    void pump() {
        // Runs until the loop has nothing left, including messages that handlers post meanwhile.
        // The zero wait means it does not wait for another thread: whatever a thread posts must be
        // in the queue before the call.
        while (loop.pumpOne(std::chrono::milliseconds(0))) {
        }
    }
    // A button as the window's command table routes it to the road.
    void press(Command command) {
        // The assertions here leave only this helper, not the calling test. Opening a search panel
        // has a call of its own because it needs the panel number from the route's argument; the
        // other buttons go through runCommand, which must accept them.
        const std::optional<CommandRoute> route = commandRoute(commandId(command));
        ASSERT_TRUE(route);
        if (route->operation == CommandOperation::openSearchPanel) {
            road.openSearchPanel(route->argument);
        } else {
            ASSERT_TRUE(road.runCommand(*route));
        }
    }
    // Enters the road directly, by the same call panels.notify makes, so the request is made
    // before this returns and no pump is needed.
    void notify(SearchPanelId id, SearchNotifyCode code) {
        road.onSearchPanelNotify(static_cast<int>(id), static_cast<int>(code));
    }
    std::vector<std::string> calls(std::string_view prefix) const {
        return control.callsStartingWith(prefix);
    }
    // Reads the same table the window record gives to the road, so expected messages follow the
    // kit's wording and the tests need not repeat it.
    std::string text(std::string_view key) const { return tables.texts().getString(key); }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The window refers to the control, tables and panels; the road to the window, boxes,
    // dialogs and loop; the events to the road; and the sink to the events and the loop. Moving
    // one above something it refers to would hand out a reference to an object not yet built.
    testing::TestTables tables{testing::kitFolder()};
    testing::FakeVelmora control;
    platform::HeadlessUiLoop loop;
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedDialogHost dialogs;
    testing::ScriptedPanelFactory panels;
    PlaybackWindowRecord window{control, tables, panels};
    MainPlaybackRoad road{window, PlaybackRoadSeams{boxes, dialogs, loop}};
    RoadEvents events{road};
    MainEventSink sink{events, loop};
    std::vector<MessageOperation> posted;
};

// ---- the relay

TEST_F(MainPlaybackRoadTest, EachPanelNoticeGivesItsRequestForCameraZeroAndTheWholeDay) {
    const Date day(2013, 5, 1);
    const DateTime first(day, foundation::Time(0, 0, 0));
    const DateTime last(day, foundation::Time(23, 59, 59));
    // Current and selected time are the same here, so this test does not tell which of them a play
    // takes.
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    panels.calendar.selectedDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    panels.calendar.selectedDate = day;
    // With 60 seconds in a table cell, a play from 10:00:00 has to end at 10:00:59: start plus 60
    // minus 1, as both ends belong to the range.
    panels.calendar.table.seconds = 60;
    panels.event.selectedDate = day;
    // The masks appear in decimal in the logged request: 0x5 as 5 and 0x21 as 33, followed by the
    // page size of 100.
    panels.event.channelMask = 0x5;
    panels.event.eventMask = 0x21;
    panels.textIn.selectedDate = day;
    panels.textIn.searchTexts = {"PAID", "VOID"};
    // An empty answer stands for Cancel and is used up by the calendarGoToTime case below. That
    // case must send nothing, yet the dialog must have been opened.
    panels.gotoAnswers.push_back(std::nullopt);
    using Id = SearchPanelId;
    using Code = SearchNotifyCode;
    struct Case {
        Id id;
        Code code;
        std::vector<std::string> requests;
    };
    // For the next and previous pages the last argument tells the direction: false asks for the
    // following page, true for the one before. The two mixed pairs at the end prove that the road
    // checks the panel together with the code, since a code alone would give a request.
    const std::vector<Case> cases{
        {Id::calendar,
         Code::calendarDayChosen,
         {"RequestRecordingTimeSlice(0, " + ole(first) + ", " + ole(last) + ")"}},
        {Id::calendar,
         Code::calendarPlay,
         {"Play(0, 2, " + ole(DateTime(2013, 5, 1, 10, 0, 0)) + ", " + ole(DateTime(2013, 5, 1, 10, 0, 59)) +
          ", 0, 0)"}},
        {Id::calendar, Code::calendarReload, {"RequestRecordingCalendar(0)"}},
        // The go-to-time dialog cancelled: nothing asked.
        {Id::calendar, Code::calendarGoToTime, {}},
        {Id::calendar, Code::calendarNotFound, {"ShowMessage(\"" + text("IDS_NOT_FOUND") + "\", 1500)"}},
        {Id::event,
         Code::eventSearch,
         {"RequestEventList(0, " + ole(first) + ", " + ole(last) + ", 5, 33, 100)"}},
        {Id::event, Code::eventNext, {"RequestEventListContinue(0, 100, false)"}},
        {Id::event, Code::eventPrevious, {"RequestEventListContinue(0, 100, true)"}},
        {Id::event, Code::eventReload, {"RequestEventCalendar(0)"}},
        // No selected row: a trace only.
        {Id::event, Code::eventJump, {}},
        {Id::textIn,
         Code::textInSearch,
         {"RequestTextInList(0, " + ole(first) + ", " + ole(last) + ", false, [\"PAID\", \"VOID\"], 100)"}},
        {Id::textIn, Code::textInNext, {"RequestTextInListContinue(0, 100, false)"}},
        {Id::textIn, Code::textInPrevious, {"RequestTextInListContinue(0, 100, true)"}},
        {Id::textIn, Code::textInReload, {"RequestTextInCalendar(0)"}},
        {Id::textIn, Code::textInJump, {}},
        // A code of another panel is no request.
        {Id::event, Code::calendarPlay, {}},
        {Id::calendar, Code::textInSearch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        control.clearCalls();
        notify(c.id, c.code);
        // Compares the complete log, not just the calls of one name, so an additional request
        // fails the case as well.
        EXPECT_EQ(control.calls(), c.requests);
    }
    // The cancelled go-to-time case still opened its dialog once, on the day selected in the
    // calendar panel.
    EXPECT_EQ(panels.gotoDays, std::vector<Date>{day});
    // The searches are in the system log, in their order.
    std::vector<app::SystemLog> rows;
    tables.systemLog.copyNewer(0, 100, rows);
    std::vector<int> types;
    for (const app::SystemLog& row : rows) {
        types.push_back(row.getType());
    }
    // Of the cases above only four are logged: choosing a day, playing, and the two searches.
    // Paging, reloading, jumping and the cancelled dialog leave no row.
    EXPECT_EQ(types, (std::vector<int>{app::SystemLog::kCalendarSearch, app::SystemLog::kPlayBegin,
                                       app::SystemLog::kEventSearch, app::SystemLog::kTextInSearch}));
}

TEST_F(MainPlaybackRoadTest, OutsideTheCalendarPanelEveryPlayCoversEveryRecording) {
    // A time is set in the calendar on purpose: if the road used it while another panel is open,
    // the Play line would begin at 10:00:00 on that day instead of in 1900.
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    press(Command::eventSearch);
    EXPECT_EQ(window.shownPanels, std::vector<int>{kEventPanel});
    EXPECT_TRUE(window.checked[Command::eventSearch]);
    EXPECT_FALSE(window.checked[Command::calendarSearch]);
    // Opening the panel may send requests of its own, so the log is emptied before the play that
    // is checked.
    control.clearCalls();
    press(Command::play);
    const std::string all =
        ole(DateTime(1900, 1, 1, 0, 0, 0)) + ", " + ole(DateTime(2100, 12, 31, 23, 59, 59));
    EXPECT_EQ(calls("Play("), std::vector<std::string>{"Play(0, 0, " + all + ", 0, 1)"});
    // A text search with no texts asks nothing.
    press(Command::textInSearch);
    control.clearCalls();
    notify(SearchPanelId::textIn, SearchNotifyCode::textInSearch);
    EXPECT_TRUE(calls("RequestTextInList").empty());
}

// The camera comes from the lowest set bit of the row's mask. 0x0040 has bit 6, so camera 6;
// 0x0005 has bits 0 and 2, so camera 0; 0x10000 has only bit 16, and the jump then leaves the
// camera as it was.
TEST_F(MainPlaybackRoadTest, ATextInJumpTakesTheSelectedRowsObjectAndItsLowestCamera) {
    const DateTime at(2013, 5, 1, 10, 0, 0);
    struct Case {
        std::uint32_t mask;
        std::int16_t camera;  // the current camera after the jump; 3 unchanged
    };
    for (const Case c : {Case{0x0040, 6}, Case{0x10000, 3}, Case{0x0005, 0}}) {
        SCOPED_TRACE(c.mask);
        // Set afresh for each mask, so that an unchanged camera reads as 3 and is not left over
        // from the previous round.
        control.setCamera(3);
        // Row 0 names camera 15: a jump that took row 0's object would show it.
        control.firePlaybackTextInListReceived("Sim", "127.0.0.1", "id", false, true,
                                               objects({textInInfo(0x8000, at), textInInfo(c.mask, at)}));
        ASSERT_EQ(panels.textIn.textIns.size(), 2u);
        EXPECT_EQ(panels.textIn.textIns[1].cameras, foundation::BitMask32(c.mask));
        panels.textIn.row = 1;
        control.clearCalls();
        notify(SearchPanelId::textIn, SearchNotifyCode::textInJump);
        EXPECT_EQ(calls("JumpToTextIn"), std::vector<std::string>{"JumpToTextIn(0, object)"});
        EXPECT_EQ(control.Camera(), c.camera);
    }
    // The list's objects were held past the event; a row past them jumps nowhere.
    panels.textIn.row = 5;
    control.clearCalls();
    notify(SearchPanelId::textIn, SearchNotifyCode::textInJump);
    EXPECT_TRUE(calls("JumpToTextIn").empty());
    // A disconnection lets the rows go.
    control.firePlaybackDisconnected("Sim", "127.0.0.1", "id", 0, velmora::vlmDisconnectUserRequest, 0);
    // Goes back to a row that was valid before the disconnection. If the row stayed at 5, the
    // missing jump would prove nothing about the objects having been released.
    panels.textIn.row = 1;
    notify(SearchPanelId::textIn, SearchNotifyCode::textInJump);
    EXPECT_TRUE(calls("JumpToTextIn").empty());
}

TEST_F(MainPlaybackRoadTest, EventPagesCarryTheIconsAndTheRecordersFlagsInTheirOrder) {
    const DateTime at(2013, 5, 1, 10, 0, 0);
    std::vector<velmora::Ref<velmora::ComObject>> made;
    // One event per type bit, with the type used as identifier too. The expected icons below are
    // in this order, so type 1 gets icon 2, type 2 icon 1 and type 64 icon 0.
    for (std::uint8_t type : {1, 2, 4, 8, 16, 32, 64}) {
        made.push_back(eventInfo(type, at, type));
    }
    // An object of another class in the list is left out.
    made.push_back(storage(0));
    control.firePlaybackEventListReceived("Sim", "127.0.0.1", "id", true, false, objects(made));
    std::vector<int> icons;
    for (const EventEntry& entry : panels.event.events) {
        icons.push_back(entry.icon);
        EXPECT_EQ(entry.time, at);
    }
    EXPECT_EQ(icons, (std::vector<int>{2, 1, 3, 4, 6, 5, 0}));
    // hasPrevious first: the panel's next page is the recorder's previous one.
    EXPECT_EQ(panels.event.calls.back(), "setEvents(7, true, false)");
    // The jump must reach the control first as an object, not as an index or a time, and the
    // text-in panel is told that a jump was requested.
    panels.event.row = 2;
    control.clearCalls();
    notify(SearchPanelId::event, SearchNotifyCode::eventJump);
    EXPECT_EQ(calls("JumpToEvent"), std::vector<std::string>{"JumpToEvent(0, object)"});
    EXPECT_EQ(window.textIn.log.back(), "setJumpRequested(true)");
}

TEST_F(MainPlaybackRoadTest, AnEmptyCalendarSaysSoAndLeavesTheBackupButtonAlone) {
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", dates({}));
    EXPECT_EQ(calls("ShowMessage"),
              std::vector<std::string>{"ShowMessage(\"" + text("IDS_NO_RECORDING_DATA") + "\", 1500)"});
    // The event is handled inside the fire call, so the message and the panel can be checked
    // without pumping. An empty backupAllowed proves that the button was neither allowed nor
    // forbidden.
    EXPECT_TRUE(panels.calendar.days.empty());
    EXPECT_TRUE(window.backupAllowed.empty());
    // A calendar with days allows it.
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id",
                                                  dates({DateTime(2013, 5, 1, 0, 0, 0)}));
    EXPECT_EQ(window.backupAllowed, std::vector<bool>{true});
}

// ---- the calendar, its pending jump and the go-to-time dialog

TEST_F(MainPlaybackRoadTest, APendingJumpShowsItsDayAndSelectsItsTimeOrSaysNotFound) {
    const DateTime pending(2013, 5, 1, 10, 0, 30);
    const velmora::Variant calendar =
        dates({DateTime(2013, 4, 30, 0, 0, 0), DateTime(2013, 5, 1, 0, 0, 0), DateTime(2013, 5, 2, 0, 0, 0)});
    // A day present: shown, and the time slices select the pending time, whose play follows.
    road.context().setPendingJump(pending);
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", calendar);
    EXPECT_EQ(panels.calendar.selectedDate, Date(2013, 5, 1));
    // The panel stands at midnight, so the 10:00:30 in the Play line below can come only from the
    // pending jump. The 7 at its end is the section of the slice from 10:00 to 11:00 that contains
    // that time.
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 0, 0, 0);
    control.clearCalls();
    control.firePlaybackRecordingTimeSliceReceived(
        "Sim", "127.0.0.1", "id",
        objects({timeSlice(7, DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 11, 0, 0))}));
    // The order counts: the slices have to be in the table before a time can be selected in them.
    EXPECT_EQ(panels.calendar.table.calls, (std::vector<std::string>{"setTimeSlices(1)", "selectTime"}));
    EXPECT_TRUE(panels.calendar.goToTimeEnabled);
    EXPECT_EQ(calls("Play("),
              std::vector<std::string>{"Play(0, 2, " + ole(pending) + ", " + ole(pending) + ", 0, 7)"});
    // The jump is used up once its time is selected. Left pending, it would be carried out again
    // with the next slices, and the empty list below would not end in goToEnd.
    EXPECT_FALSE(road.context().hasPendingJump());
    // Without a pending jump the table goes to the day's end.
    panels.calendar.table.calls.clear();
    control.firePlaybackRecordingTimeSliceReceived("Sim", "127.0.0.1", "id", objects({}));
    EXPECT_EQ(panels.calendar.table.calls, (std::vector<std::string>{"setTimeSlices(0)", "goToEnd"}));
    EXPECT_FALSE(panels.calendar.goToTimeEnabled);

    // A day absent: the box, then the latest day, and the jump gone.
    road.context().setPendingJump(DateTime(2013, 6, 1, 10, 0, 0));
    // The answer must be waiting before the calendar arrives, because the box is shown while the
    // event is being handled.
    boxes.answer(MessageAnswer::ok);
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", calendar);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_NOT_FOUND"));
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::warning);
    EXPECT_EQ(panels.calendar.selectedDate, Date(2013, 5, 2));
    EXPECT_FALSE(road.context().hasPendingJump());
}

TEST_F(MainPlaybackRoadTest, GoToTimeSelectsARecordedTimeAndSaysWhenTheTimeIsNotRecorded) {
    const Date day(2013, 5, 1);
    // The go-to-time dialog opens on the selected day, while the single slice received below,
    // 10:00:00 to 10:01:00, decides which typed times count as recorded: 10:00:16 lies inside it
    // and 12:00:00 does not.
    panels.calendar.selectedDate = day;
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 0, 0, 0);
    control.firePlaybackRecordingTimeSliceReceived(
        "Sim", "127.0.0.1", "id",
        objects({timeSlice(4, DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0))}));
    struct Case {
        const char* what;
        std::optional<DateTime> typed;  // nothing: Cancel
        bool recorded;
    };
    const Case cases[] = {{"recorded", DateTime(2013, 5, 1, 10, 0, 16), true},
                          {"not recorded", DateTime(2013, 5, 1, 12, 0, 0), false},
                          {"cancelled", std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panels.gotoAnswers.push_back(c.typed);
        // Receiving the slices, and the case before, have already left calls on the table, so it
        // is cleared before each notice.
        panels.calendar.table.calls.clear();
        control.clearCalls();
        notify(SearchPanelId::calendar, SearchNotifyCode::calendarGoToTime);
        EXPECT_EQ(panels.gotoDays.back(), day);
        if (c.recorded) {
            // Only the first call is compared, which leaves room for what may follow the
            // selection. In the other two cases the table must not be touched at all.
            EXPECT_EQ(panels.calendar.table.calls.front(), "selectTime");
            EXPECT_TRUE(calls("ShowMessage").empty());
        } else {
            EXPECT_TRUE(panels.calendar.table.calls.empty());
            EXPECT_TRUE(calls("Play(").empty());
            const std::vector<std::string> said{"ShowMessage(\"" + text("IDS_NO_RECORDING_DATA") +
                                                "\", 1500)"};
            // A time that was typed but not recorded gives the message; a cancelled dialog gives
            // none, so the two failures are told apart.
            EXPECT_EQ(calls("ShowMessage"), c.typed ? said : std::vector<std::string>{});
        }
    }
}

// ---- the storages

TEST_F(MainPlaybackRoadTest, TheStorageMenuNumbersReadOnlyStoragesAndTheLastRecordStorageWins) {
    // Fires the change notice before reading the states, because the mark moves when the recorder
    // confirms the change and not when an item is chosen. The marked item carries 6, the others 0.
    const auto marked = [this] {
        control.firePlaybackStorageChanged();
        return window.storageStates;
    };
    // One storage: nothing to choose, its change asked (an empty name is the recorder's).
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({storage(0)}));
    EXPECT_FALSE(window.enabled[Command::storage]);
    EXPECT_EQ(calls("RequestStorageChange"), std::vector<std::string>{"RequestStorageChange(\"\")"});

    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id",
                                            objects({storage(1), storage(0), storage(1)}));
    const std::string readOnly = text("IDS_READONLY_STORAGE");
    // Only the read-only storages are counted, in list order, so the record storage between them
    // takes no number and the third item becomes 2.
    const std::vector<std::string> expected{readOnly + " 1", text("IDS_RECORD_STORAGE"), readOnly + " 2"};
    EXPECT_TRUE(window.enabled[Command::storage]);
    EXPECT_EQ(window.storageItems, expected);
    EXPECT_EQ(marked(), (std::vector<int>{0, 6, 0}));
    // After a language change the numbers stay.
    road.retextStorageMenu();
    EXPECT_EQ(window.storageItems, expected);

    // The operator's choice: the buttons wait for the change, which the control is asked for.
    window.menuAnswers.push_back(2);
    control.clearCalls();
    press(Command::storage);
    EXPECT_EQ(window.tracked.back(), Command::storage);
    EXPECT_EQ(calls("RequestStorageChange"), std::vector<std::string>{"RequestStorageChange(\"\")"});
    // Between the request and the recorder's notice the buttons stay off. The call to marked()
    // below delivers that notice, after which the calendar button is on again.
    EXPECT_FALSE(window.enabled[Command::play]);
    EXPECT_FALSE(window.enabled[Command::calendarSearch]);
    EXPECT_EQ(marked(), (std::vector<int>{0, 0, 6}));
    EXPECT_TRUE(window.enabled[Command::calendarSearch]);
    // A menu closed without a choice, or an item past the list, changes nothing.
    window.menuAnswers.push_back(3);
    // The list has items 0 to 2, so the queued 3 is one past its end. The first press uses it up,
    // and the second finds the queue empty and gets -1.
    control.clearCalls();
    press(Command::storage);
    press(Command::storage);
    EXPECT_TRUE(calls("RequestStorageChange").empty());

    // No record storage: the first.
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({storage(2), storage(1)}));
    // Neither type 2 nor type 1 is a record storage, so the mark falls on the first item.
    EXPECT_EQ(marked(), (std::vector<int>{6, 0}));

    // The empty list: the panels reset as after a change, and nothing asked.
    control.clearCalls();
    panels.event.calls.clear();
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({}));
    EXPECT_TRUE(calls("RequestStorageChange").empty());
    EXPECT_EQ(panels.event.calls,
              (std::vector<std::string>{"reset(false)", "enableReload", "clearSnapshot"}));
}

// ---- the playback buttons

TEST_F(MainPlaybackRoadTest, PlayThenFastRunsThroughTheSpeedsWithTheMatchingButton) {
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    press(Command::play);
    EXPECT_EQ(road.context().speed(), 1);
    EXPECT_TRUE(window.shown(Command::playFast));
    EXPECT_FALSE(window.shown(Command::play));
    // Playing hides the search panels.
    pump();
    EXPECT_EQ(posted, std::vector<MessageOperation>{MessageOperation::hideSearchPanels});
    // The speed doubles with each press up to 32 and then returns to 1, where the fast button
    // replaces the faster one again.
    for (int speed : {2, 4, 8, 16, 32, 1}) {
        SCOPED_TRACE(speed);
        // Chosen from the speed before the press, since that decides which of the two buttons the
        // operator can see: playFast at 1, playFaster from 2 on.
        const Command visible = road.context().speed() >= 2 ? Command::playFaster : Command::playFast;
        control.clearCalls();
        press(visible);
        EXPECT_EQ(road.context().speed(), speed);
        EXPECT_TRUE(window.shown(speed >= 2 ? Command::playFaster : Command::playFast));
        EXPECT_FALSE(window.shown(speed >= 2 ? Command::playFast : Command::playFaster));
        ASSERT_EQ(calls("Play(").size(), 1u);
        // The end of the Play line holds the direction and the speed, with 0 for forward. Checking
        // only that part keeps the test independent of the time range.
        EXPECT_TRUE(calls("Play(")[0].ends_with(", 0, " + std::to_string(speed) + ")"));
        EXPECT_EQ(calls("ShowPlaybackSignBoard"),
                  std::vector<std::string>{"ShowPlaybackSignBoard(" + std::to_string(speed) + ", 1500)"});
    }
    // The control paused: the plain buttons again, enabled.
    control.firePlaybackPaused("Sim", "127.0.0.1", "id", 0);
    EXPECT_TRUE(window.shown(Command::play));
    EXPECT_TRUE(window.shown(Command::reversePlay));
    EXPECT_FALSE(window.shown(Command::playFast));
    EXPECT_TRUE(window.enabled[Command::goToEnd]);
}

TEST_F(MainPlaybackRoadTest, ReverseAtFourShowsMinusFourAndPauseWhileStoppedStillPauses) {
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    press(Command::reversePlay);
    press(Command::reversePlayFast);
    control.clearCalls();
    // The third press in reverse: 1, then 2, then 4. The control gets direction 1 with a positive
    // speed of 4, while the sign board shows the direction as a minus sign.
    press(Command::reversePlayFaster);
    EXPECT_EQ(calls("ShowPlaybackSignBoard"), std::vector<std::string>{"ShowPlaybackSignBoard(-4, 1500)"});
    ASSERT_EQ(calls("Play(").size(), 1u);
    EXPECT_TRUE(calls("Play(")[0].ends_with(", 1, 4)"));
    EXPECT_TRUE(window.shown(Command::reversePlayFaster));
    control.firePlaybackPaused("Sim", "127.0.0.1", "id", 0);
    control.clearCalls();
    // The play has already stopped here, but the request is sent all the same; the road does not
    // filter it by its own state.
    press(Command::pause);
    EXPECT_EQ(calls("Pause"), std::vector<std::string>{"Pause(0)"});
}

// The control matches each paused notice to the request it answers and drops the notice of a
// step, jump or pause that a later request replaced, so the road follows every notice it hears:
// a play that ends, even one that ends before its first picture after a step or pause it
// replaced, stops it; a play the notices leave running keeps its fast button, which reaches the
// control, until its own end.
TEST_F(MainPlaybackRoadTest, EveryPausedNoticeOfTheControlStopsThePlay) {
    const DateTime at(2013, 5, 1, 10, 0, 0);
    panels.calendar.currentDateTime = at;
    panels.calendar.selectedDateTime = at;
    panels.calendar.selectedDate = Date(2013, 5, 1);
    // The play-started event is posted across by the sink, so without the pump the road would not
    // have heard of it when the next step of a case runs.
    const auto started = [this](std::int32_t playType) {
        control.firePlaybackPlayStarted("Sim", "127.0.0.1", "id", playType, nullptr);
        pump();
    };
    // Paused notices reach the road within the fire call and need no pump. A case can therefore
    // place them exactly between two button presses.
    const auto paused = [this](std::int32_t reason) {
        control.firePlaybackPaused("Sim", "127.0.0.1", "id", reason);
    };
    using velmora::vlmPlayStopReasonEndOfRequest;
    using velmora::vlmPlayStopReasonNotFound;
    using velmora::vlmPlayStopReasonStep;
    using velmora::vlmPlayStopReasonUserRequest;
    using velmora::vlmPlayTypePlay;
    using velmora::vlmPlayTypeStep;
    struct Case {
        const char* lead;
        std::function<void()> act;
        bool playing;
    };
    // The cases share one road and run in order, so each begins in the state the previous one
    // left. A case that ends playing is stopped at the bottom of the loop, so the next one starts
    // from a stopped road.
    const std::vector<Case> cases{
        {"a step, then a play that finds nothing",
         [&] {
             press(Command::stepNext);
             press(Command::play);
             paused(vlmPlayStopReasonNotFound);
         },
         false},
        {"a step and its picture, then a play that finds nothing",
         [&] {
             press(Command::stepNext);
             started(vlmPlayTypeStep);
             press(Command::play);
             paused(vlmPlayStopReasonNotFound);
         },
         false},
        {"a step whose end came, then play",
         [&] {
             press(Command::stepNext);
             paused(vlmPlayStopReasonStep);
             press(Command::play);
         },
         true},
        {"a pause whose end came, then play",
         [&] {
             press(Command::play);
             started(vlmPlayTypePlay);
             press(Command::pause);
             paused(vlmPlayStopReasonUserRequest);
             press(Command::play);
         },
         true},
        {"a pause, then play before the pause's end",
         [&] {
             press(Command::play);
             started(vlmPlayTypePlay);
             press(Command::pause);
             press(Command::play);
         },
         true},
        {"pause, play and pause, then the end of the last pause",
         [&] {
             press(Command::play);
             started(vlmPlayTypePlay);
             press(Command::pause);
             press(Command::play);
             press(Command::pause);
             paused(vlmPlayStopReasonUserRequest);
         },
         false},
        {"a play, then a jump from the time table",
         [&] {
             press(Command::play);
             started(vlmPlayTypePlay);
             notify(SearchPanelId::calendar, SearchNotifyCode::calendarPlay);
             paused(vlmPlayStopReasonStep);
         },
         false},
    };
    // Both fast buttons have to be hidden, since which of them was visible depends on the speed
    // the play had reached.
    const auto expectStopped = [&] {
        EXPECT_EQ(road.context().playState(), kStopped);
        EXPECT_TRUE(window.shown(Command::play));
        EXPECT_FALSE(window.shown(Command::playFast));
        EXPECT_FALSE(window.shown(Command::playFaster));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        c.act();
        if (!c.playing) {
            expectStopped();
            continue;
        }
        // Taken before the press, because the press changes the speed that the expected Play line
        // is worked out from.
        const PlaybackControlState before = road.context().controlState();
        EXPECT_EQ(before.playState, kPlaying);
        const Command faster = before.speed >= 2 ? Command::playFaster : Command::playFast;
        EXPECT_TRUE(window.shown(faster));
        EXPECT_FALSE(window.shown(Command::play));
        control.clearCalls();
        press(faster);
        ASSERT_EQ(calls("Play(").size(), 1u);
        // From speed 1 the press must ask for 2, in the forward direction. This shows that the
        // button still reaches the control and that the road has not silently taken the play for
        // stopped.
        EXPECT_TRUE(calls("Play(")[0].ends_with(", 0, " + std::to_string(before.speed * 2) + ")"))
            << calls("Play(")[0];
        // The play's own end stops it.
        paused(vlmPlayStopReasonEndOfRequest);
        expectStopped();
    }
}

// ---- the text-in and map panels

TEST_F(MainPlaybackRoadTest, TheTextInAndMapPanelsAreToldAtEachMomentOfPlayback) {
    const DateTime at(2013, 5, 1, 10, 0, 0);
    panels.calendar.currentDateTime = at;
    panels.calendar.selectedDateTime = at;
    panels.calendar.selectedDate = Date(2013, 5, 1);
    // Returns a closure, so a case can name the button now and press it only when its turn comes
    // in the loop.
    const auto command = [this](Command which) { return [this, which] { press(which); }; };
    using Lines = std::vector<std::string>;
    struct Case {
        const char* moment;
        std::function<void()> act;
        Lines textIn;
        Lines map;
    };
    // In order: each moment starts from where the one before left playback.
    const std::vector<Case> cases{
        {"event search tab",
         command(Command::eventSearch),
         {"reset", "setJumpRequested(false)", "setSuppressed(true)"},
         {"setToDirection(0)"}},
        {"calendar search tab",
         command(Command::calendarSearch),
         {"reset", "setJumpRequested(false)", "setSuppressed(true)"},
         {"setToDirection(0)"}},
        {"day chosen",
         [this] { notify(SearchPanelId::calendar, SearchNotifyCode::calendarDayChosen); },
         {},
         {"initMap", "skipNextMove"}},
        {"played from the time table",
         [this] { notify(SearchPanelId::calendar, SearchNotifyCode::calendarPlay); },
         {},
         {"removePolyline"}},
        {"play",
         command(Command::play),
         {"setSuppressed(true)", "setOrder(forward)"},
         {"setToDirection(1)", "fastPlay(1)"}},
        {"play started at speed 1",
         [this] {
             // The notice is posted, so the panels are told during the pump. At speed 1 the
             // text-in panel is released from suppression; the same notice after the fast button
             // keeps it suppressed, as the speed is then 2.
             control.firePlaybackPlayStarted("Sim", "127.0.0.1", "id", 0, nullptr);
             pump();
         },
         {"setSuppressed(false)"},
         {"setCentreOnNextFix"}},
        {"a text-in line",
         [this] { control.firePlaybackTextInReceived("Sim", "127.0.0.1", "id", "TOTAL 12.50", true, false); },
         {"addLine TOTAL 12.50|1|0"},
         {}},
        {"fast",
         command(Command::playFast),
         {"setSuppressed(true)", "setOrder(forward)", "reset"},
         {"setToDirection(1)", "fastPlay(2)"}},
        {"play started at speed 2",
         [this] {
             control.firePlaybackPlayStarted("Sim", "127.0.0.1", "id", 0, nullptr);
             pump();
         },
         {"setSuppressed(true)"},
         {"setCentreOnNextFix"}},
        {"pause", command(Command::pause), {"setSuppressed(true)"}, {"setToDirection(2)"}},
        {"reverse play",
         command(Command::reversePlay),
         {"setSuppressed(true)", "setOrder(backward)"},
         {"setToDirection(0)", "fastPlay(1)"}},
        {"step back", command(Command::stepPrevious), {"setSuppressed(true)"}, {"setToDirection(0)"}},
        {"step on", command(Command::stepNext), {"setSuppressed(true)"}, {"setToDirection(1)"}},
        {"to the end", command(Command::goToEnd), {"reset", "setSuppressed(true)"}, {"setToDirection(1)"}},
        {"to the beginning",
         command(Command::goToBeginning),
         {"reset", "setSuppressed(true)"},
         {"setToDirection(0)"}},
        {"disconnected",
         [this] {
             control.firePlaybackDisconnected("Sim", "127.0.0.1", "id", 0, velmora::vlmDisconnectUserRequest,
                                              0);
         },
         {},
         {"setCentreOnNextFix", "clearTexts"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        // Both logs are emptied before each moment and then compared whole, so a call too many or
        // in another order fails it. An empty list in the table means that the panel must not be
        // told anything.
        window.textIn.log.clear();
        window.map.log.clear();
        c.act();
        EXPECT_EQ(window.textIn.log, c.textIn);
        EXPECT_EQ(window.map.log, c.map);
    }
    // The last call on the time table comes from the button to the beginning; the disconnection
    // after it must not have moved the table.
    EXPECT_EQ(panels.calendar.table.calls.back(), "goToBeginning");
}

// ---- the backup road

// The control's progress comes first inside StartBackup on the UI thread, the rest from its
// media thread: the sink posts each across, and the saving dialog sees them in order, clamped,
// on the UI thread; Cancel asks and then reaches the control.
TEST_F(MainPlaybackRoadTest, ProgressFromASecondThreadReachesTheSavingDialogInOrderOnTheUiThread) {
    BackupChoice choice;
    // Placed in the test's own folder. The path also has to appear unchanged in the StartBackup
    // line.
    choice.path = (tables.folder.path() / "saved.mp4").string();
    choice.from = DateTime(2013, 5, 1, 10, 0, 0);
    choice.to = DateTime(2013, 5, 1, 10, 0, 10);
    choice.channelMask = foundation::BitMask32(1);
    dialogs.answerBackup(choice);
    // Both answers are queued before the button is pressed, because the menu and the dialog are
    // answered while the press is being handled.
    window.menuAnswers.push_back(kBackupKindMp4);
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 9, 30, 0);
    press(Command::backup);
    EXPECT_EQ(window.tracked, std::vector<Command>{Command::backup});
    ASSERT_EQ(dialogs.runs().size(), 1u);
    // The dialog is offered the panel's current time of 9:30, while StartBackup below carries the
    // 10:00:00 to 10:00:10 from the choice, so the two cannot be confused.
    EXPECT_EQ(dialogs.runs()[0].start, DateTime(2013, 5, 1, 9, 30, 0));
    EXPECT_EQ(calls("StartBackup"),
              std::vector<std::string>{"StartBackup(1, \"" + choice.path + "\", " + ole(choice.from) + ", " +
                                       ole(choice.to) + ", 1, false)"});
    EXPECT_EQ(panels.saving->kind, kBackupKindMp4);
    control.firePlaybackBackupProgress("Sim", "127.0.0.1", "id", 0);
    // The first progress is fired but still waits in the loop. The saving dialog opens only when
    // the messages are run, even for an event fired on the UI thread itself.
    EXPECT_FALSE(panels.saving->isOpen());
    std::thread media([this] {
        for (int percent : {-3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 104}) {
            control.firePlaybackBackupProgress("Sim", "127.0.0.1", "id", percent);
        }
    });
    // Joining before the pump puts all the notices in the queue first, which is needed because
    // pump() does not wait for another thread.
    media.join();
    pump();
    EXPECT_TRUE(panels.saving->isOpen());
    // Twelve notices leave eleven values. -3 is raised to 0 and 104 lowered to 100, and the list
    // holds a single 0 although both the first notice and the -3 amount to it.
    EXPECT_EQ(panels.saving->progress, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // One notice from this thread and eleven from the second. The count makes sure that the loop
    // below has something to check and that none was lost on the way.
    ASSERT_EQ(events.progressThreads.size(), 12u);
    for (const std::thread::id thread : events.progressThreads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    for (const std::thread::id thread : panels.saving->progressThreads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // Cancel: No leaves the backup running, Yes cancels it.
    boxes.answer(MessageAnswer::no);
    // Two answers for two cancels, taken in order: the first box gets No, the second Yes.
    boxes.answer(MessageAnswer::yes);
    control.clearCalls();
    panels.saving->cancel(boxes);
    // The request to cancel travels through the loop, so the log may be read only after pumping.
    // Without this the empty log after No would prove nothing.
    pump();
    EXPECT_TRUE(calls("CancelBackup").empty());
    panels.saving->cancel(boxes);
    pump();
    EXPECT_EQ(calls("CancelBackup"), std::vector<std::string>{"CancelBackup()"});
}

// The expected lines hold text keys, not wording: first the detail, then whether the backup
// succeeded, then the headline. Results 2 and 3 share their detail, while 6 and 9 have none and
// show the plain failure.
TEST_F(MainPlaybackRoadTest, ResultsShowTheirTextsAndAResultWithNoSavingDialogShowsTheBox) {
    struct Case {
        std::int32_t result;
        const char* line;
    };
    const Case cases[] = {
        {0, "finish(, true, IDS_MSG_COMPLETED)"},
        {1, "finish(, false, IDS_MSG_CANCEL)"},
        {2, "finish(IDS_MSG_SPACE_SHORT, false, IDS_MSG_FAIL)"},
        {3, "finish(IDS_MSG_SPACE_SHORT, false, IDS_MSG_FAIL)"},
        {4, "finish(IDS_DATA_HAS_BEEN_OVERWRITTEN, false, IDS_MSG_FAIL)"},
        {5, "finish(IDS_DATA_WRITE_FAIL, false, IDS_MSG_FAIL)"},
        {6, "finish(, false, IDS_MSG_FAIL)"},
        {7, "finish(IDS_NO_RECORDING_DATA, false, IDS_MSG_FAIL)"},
        {9, "finish(, false, IDS_MSG_FAIL)"},
    };
    // Opens the saving dialog by posting the message itself, so the results can be tried without
    // starting a backup.
    loop.post(messageId(MainMessage::backupStarted), 0, 0);
    pump();
    ASSERT_TRUE(panels.saving->isOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        control.firePlaybackBackupCompleted("Sim", "127.0.0.1", "id", c.result);
        // The completed notice is posted as well, so the dialog's last call belongs to this result
        // only after the pump.
        pump();
        EXPECT_EQ(panels.saving->calls.back(), c.line);
    }
    // No saving dialog open: the box says it.
    panels.saving->close();
    boxes.answer(MessageAnswer::ok);
    control.firePlaybackBackupCompleted("Sim", "127.0.0.1", "id", 5);
    pump();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown()[0].title, "Torvo");
    // The box puts the headline first and the detail after an empty line, using the texts
    // themselves where the saving dialog was given keys.
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_MSG_FAIL") + "\r\n\r\n" + text("IDS_DATA_WRITE_FAIL"));
}

TEST_F(MainPlaybackRoadTest, CancelInTheBackupDialogOrTheMenuLeavesPlaybackPausedAndSendsNothingElse) {
    // An empty answer is Cancel in the backup dialog. The menu is answered first, so this choice
    // is reached only because a kind is queued below.
    dialogs.answerBackup(std::nullopt);
    window.menuAnswers.push_back(kBackupKindStorage);
    press(Command::backup);
    ASSERT_EQ(dialogs.runs().size(), 1u);
    EXPECT_EQ(dialogs.runs()[0].kind, kBackupKindStorage);
    // The complete log is a single pause, which shows that playback is paused before the dialog
    // has been answered and that Cancel neither starts a backup nor resumes playing.
    EXPECT_EQ(control.calls(), std::vector<std::string>{"Pause(0)"});
    // The menu closed without a choice: no dialog, nothing sent.
    control.clearCalls();
    press(Command::backup);
    EXPECT_EQ(dialogs.runs().size(), 1u);
    // Not even a pause this time, so the pause comes after the menu's choice and a closed menu
    // leaves playback untouched.
    EXPECT_TRUE(control.calls().empty());
    pump();
    // Pumped first, so that a message the road might have posted for the window would have arrived
    // in the list by now.
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace monitor::playback_road
