// The main window's wiring of its playback road on the fake control with scripted search panels
// (the road's own logic is tried without the window in MainPlaybackRoadTest.cpp): the real search
// panels in their slots and their notify events, the go-to-time dialog, a notified site's pending
// jump, the Qt storage and save menus, the text-in and map panels at each moment of playback, the
// backup's progress from a second thread through the window's sink, the setup session's timed
// message, and the system log of a whole session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "app/Authorizer.h"
#include "app/ConnectionItem.h"
#include "app/LanguageIdentifier.h"
#include "app/SystemLog.h"
#include "app/SystemLogger.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/Lists.h"
#include "app/ui/PopupMenu.h"
#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "control/image/ImageStream.h"
#include "dialogs/qt/CalendarSearchPanel.h"
#include "dialogs/qt/GotoTimeDialog.h"
#include "dialogs/qt/PanelFactory.h"
#include "dialogs/qt/SystemLogDialog.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/LiveNotices.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/PanelRecords.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor::playback_road_test {

using foundation::Date;
using foundation::DateTime;

const std::filesystem::path kRoadKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

std::string ole(const DateTime& time) {
    return std::to_string(*velmora::toOleDate(time));
}

velmora::Variant objects(std::vector<velmora::Ref<velmora::ComObject>> made) {
    std::vector<velmora::Variant> elements;
    for (auto& object : made) {
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(object.get())));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, std::move(elements)));
}

velmora::Variant dates(const std::vector<DateTime>& times) {
    std::vector<velmora::Variant> elements;
    for (const DateTime& time : times) {
        elements.push_back(velmora::Variant::date(*velmora::toOleDate(time)));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Date, std::move(elements)));
}

// A data object of the library, as the control makes them; its plain fields are set through
// the class's inline setters.
template <class T>
velmora::Ref<T> create(const velmora::identity::ClassIdentity& identity) {
    velmora::ComObject* made = VelmoraCreateObject(std::string(identity.progId).c_str());
    velmora::Ref<T> held(static_cast<T*>(made));
    made->release();
    return held;
}

velmora::Ref<velmora::ComObject> eventInfo(std::uint8_t type, const DateTime& time, std::uint8_t id) {
    auto event = create<velmora::ComEventInfo>(velmora::identity::kEventInfo);
    event->setType(type);
    event->setTime(time);
    event->setID(id);
    return velmora::Ref<velmora::ComObject>(event.get());
}

velmora::Ref<velmora::ComObject> textInInfo(std::uint32_t mask, const DateTime& time) {
    auto item = create<velmora::ComTextInInfo>(velmora::identity::kTextInInfo);
    item->setChannelMask(foundation::BitMask32(mask));
    item->setTime(time);
    return velmora::Ref<velmora::ComObject>(item.get());
}

velmora::Ref<velmora::ComObject> timeSlice(std::int32_t section, const DateTime& from, const DateTime& to,
                                           std::uint32_t mask = 1) {
    auto slice = create<velmora::ComTimeSlice>(velmora::identity::kTimeSlice);
    slice->setSectionID(section);
    slice->setFrom(*velmora::toOleDate(from));
    slice->setTo(*velmora::toOleDate(to));
    slice->setChannelMask(mask);
    return velmora::Ref<velmora::ComObject>(slice.get());
}

// A storage of the type; its identifier stays the library's empty one.
velmora::Ref<velmora::ComObject> storage(std::int32_t type) {
    auto made = create<velmora::ComRemoteStorageInfo>(velmora::identity::kRemoteStorageInfo);
    made->setStorageType(type);
    return velmora::Ref<velmora::ComObject>(made.get());
}

class PlaybackRoadTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    PlaybackRoadTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {}

    Torvo2Dlg& make() {
        testing::parseAdministratorLogin(commandLine, folder.path());
        Torvo2Seams bundle = realPanels ? seams(*realPanels) : seams();
        if (recordToolPanels) {
            bundle.textInPanel = &textInRecord;
            bundle.gpsPanel = &mapRecord;
        }
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), bundle, loop);
        window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
        // The panels notify as real widgets of the window do: a notify event to their parent.
        sender = new QWidget(window.get());  // a child of the window
        panels.notify = [this](int id, int code) { app::sendNotify(sender, id, code); };
        control.clearCalls();
        return *window;
    }

    void notify(SearchPanelId id, SearchNotifyCode code) {
        app::sendNotify(sender, static_cast<int>(id), static_cast<int>(code));
    }
    // Runs what the window posted to itself.
    void pump() {
        while (loop.pumpOne(std::chrono::milliseconds(0))) {
        }
    }
    // A notification program's playback request for the moment at, in playback mode.
    void connectNotified(const DateTime& at) {
        window->onCommand(static_cast<int>(commandId(Command::remotePlayback)));
        app::ConnectionCallbackItem item;
        item._site.setName("Sim");
        item._site.setAddress("127.0.0.1");
        item._site.setPorts(9000, 9001, 9002);
        item._site.setAccount("admin", "secret", true);
        item._dateTime = at;
        platform::UiMessage message{messageId(MainMessage::connectNotifiedSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::playback), nullptr};
        window->handleMessage(message);
    }
    std::vector<std::string> calls(std::string_view prefix) const {
        return control.callsStartingWith(prefix);
    }
    std::string text(std::string_view key) const {
        return app::LanguageIdentifier::getInstance().getStringTable().getString(key);
    }
    bool shown(Command command) const {
        return window->button(static_cast<int>(commandId(command)))->isVisibleTo(window.get());
    }

    // Declared first: the control outlives the window that releases it.
    testing::FakeVelmora control;
    app::testing::FakeTimers timers;
    testing::AppFolder folder{kRoadKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    QWidget* sender = nullptr;
    // Set before make: the window's search panels come from it instead of the scripted ones.
    std::unique_ptr<IPanelFactory> realPanels;
    // Set before make: the window's text-in and map calls go to the records.
    bool recordToolPanels = false;
    testing::TextInPanelRecord textInRecord;
    testing::GpsPanelRecord mapRecord;
};

// ---- the road through the window

TEST_F(PlaybackRoadTest, ATextInSearchThatFindsNothingSaysSo) {
    make();
    const std::string said = "ShowMessage(\"" + text("IDS_NO_SEARCH_RESULTS") + "\", 1500)";
    struct Case {
        const char* what;
        std::size_t rows;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"a match", 1, {}},
        {"no match", 0, {said}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<velmora::Ref<velmora::ComObject>> made;
        for (std::size_t i = 0; i < c.rows; ++i) {
            made.push_back(textInInfo(1, DateTime(2013, 5, 1, 10, 0, 0)));
        }
        control.clearCalls();
        control.firePlaybackTextInListReceived("Sim", "127.0.0.1", "id", false, false, objects(made));
        EXPECT_EQ(calls("ShowMessage"), c.shown);
        EXPECT_EQ(panels.textIn.textIns.size(), c.rows);
    }
    EXPECT_NE(text("IDS_NO_SEARCH_RESULTS"), "IDS_NO_SEARCH_RESULTS");
}

// ---- the real search panels

// Placed by the window from the kit's layouts, each search panel is high enough for what it
// holds; for the calendar panel that is all 16 camera rows of the time table and the table's
// zoom buttons and scroll bar. Without the zoom buttons a short recording stays one pixel wide
// at the day's zoom.
TEST_F(PlaybackRoadTest, TheRealSearchPanelsHoldAllTheirChildren) {
    realPanels = std::make_unique<dialogs::PanelFactory>(boxes);
    make();
    std::vector<dialogs::SearchPanel*> searchPanels;
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::SearchPanel*>(child)) {
            searchPanels.push_back(found);
        }
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child)) {
            calendar = found;
        }
    }
    ASSERT_EQ(searchPanels.size(), 3u);
    ASSERT_NE(calendar, nullptr);
    const auto expectInside = [](QWidget* holder) {
        for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow()) {
                EXPECT_TRUE(holder->rect().contains(child->geometry()))
                    << typeid(*holder).name() << ": a " << typeid(*child).name() << " reaches "
                    << child->geometry().bottom() << " of " << holder->height();
            }
        }
    };
    for (dialogs::SearchPanel* panel : searchPanels) {
        expectInside(panel);
    }
    dialogs::TimeTable& table = calendar->table();
    expectInside(&table);
    EXPECT_GE(table.height(), table.model().headerHeight() + dialogs::TimeTableModel::kGridHeight);
}

TEST_F(PlaybackRoadTest, TheRealCalendarPanelInItsSlotAsksForTheDayItIsGivenToShow) {
    realPanels = std::make_unique<dialogs::PanelFactory>(boxes);
    make();
    // The panel has no meta-object of its own, so findChild cannot tell it from other widgets.
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child)) {
            calendar = found;
        }
    }
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->parentWidget(), window.get());
    // What the start-up posted runs first: it leaves the panel empty.
    pump();
    control.clearCalls();
    control.firePlaybackRecordingCalendarReceived(
        "Sim", "127.0.0.1", "id", dates({DateTime(2013, 4, 30, 0, 0, 0), DateTime(2013, 5, 1, 0, 0, 0)}));
    pump();
    // The latest day shown; the panel's day-chosen notice reached the window, which asked for it.
    const Date day(2013, 5, 1);
    EXPECT_EQ(calendar->getSelectedDate(), day);
    EXPECT_EQ(calls("RequestRecordingTimeSlice"),
              std::vector<std::string>{"RequestRecordingTimeSlice(0, " +
                                       ole(DateTime(day, foundation::Time(0, 0, 0))) + ", " +
                                       ole(DateTime(day, foundation::Time(23, 59, 59))) + ")"});
    // An empty calendar shows no day and so asks for none.
    control.clearCalls();
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", dates({}));
    pump();
    EXPECT_TRUE(calls("RequestRecordingTimeSlice").empty());
}

TEST_F(PlaybackRoadTest, TheRealCalendarPanelPlaysANotifiedTimeThatSeveralSectionsCoverFromTheChosenOne) {
    realPanels = std::make_unique<dialogs::PanelFactory>(boxes);
    make();
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child)) {
            calendar = found;
        }
    }
    ASSERT_NE(calendar, nullptr);
    // The factory was made before the window loaded its look, as the program makes it: the panel
    // still draws with that look, its time table's header as high as the kit's header image.
    const app::Lnf* look = app::LnfIdentifier::getInstance().getLnf();
    ASSERT_NE(look, nullptr);
    const QImage* header = look->getImage(app::lnf_ids::images::kTimeTableHeaderLeft);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(calendar->table().model().headerHeight(), header->height());
    const QImage* background = look->getImage(app::lnf_ids::images::kCalendarPanelLeft);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(calendar->grab().toImage().pixel(1, 1), background->pixel(1, 1));
    pump();
    const DateTime pending(2013, 5, 1, 10, 0, 30);
    connectNotified(pending);
    pump();
    control.firePlaybackRecordingCalendarReceived(
        "Sim", "127.0.0.1", "id", dates({DateTime(2013, 4, 30, 0, 0, 0), DateTime(2013, 5, 1, 0, 0, 0)}));
    pump();
    ASSERT_EQ(calendar->getSelectedDate(), Date(2013, 5, 1));
    // Cameras 1, 2 and 4 recorded at the notified second, each in a section of its own.
    const DateTime hourStart(2013, 5, 1, 10, 0, 0);
    const DateTime hourEnd(2013, 5, 1, 11, 0, 0);
    const auto slices =
        objects({timeSlice(1, DateTime(2013, 5, 1, 8, 0, 0), DateTime(2013, 5, 1, 9, 0, 0), 0x1),
                 timeSlice(2, hourStart, hourEnd, 0x1), timeSlice(3, hourStart, hourEnd, 0x2),
                 timeSlice(4, DateTime(2013, 5, 1, 12, 0, 0), DateTime(2013, 5, 1, 13, 0, 0), 0x4),
                 timeSlice(5, hourStart, hourEnd, 0x8)});
    // The operator takes the menu's second item once it shows.
    bool menuShown = false;
    QTimer chooser;
    chooser.setInterval(0);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        app::PopupMenu& menu = calendar->sectionMenu();
        QWidget* open = menu.window();
        if (open == nullptr || !open->isVisible()) {
            return;
        }
        chooser.stop();
        menuShown = true;
        QTest::mouseClick(open->windowHandle(), Qt::LeftButton, {}, menu.getItem(1, true)->rect.center());
    });
    chooser.start();
    control.clearCalls();
    control.firePlaybackRecordingTimeSliceReceived("Sim", "127.0.0.1", "id", slices);
    pump();
    for (int round = 0; round < 1000 && calls("Play(").empty(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pump();
    }
    chooser.stop();
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(calls("Play("),
              std::vector<std::string>{"Play(0, 2, " + ole(pending) + ", " + ole(pending) + ", 0, 3)"});
    EXPECT_EQ(calendar->selectedTime(), pending.time());
    EXPECT_FALSE(window->playbackContext().hasPendingJump());
}

// Go to Time on the real calendar panel and dialog: a recorded time typed and confirmed plays
// from exactly that second; one outside the recordings says so and asks the recorder nothing.
TEST_F(PlaybackRoadTest, GoToTimePlaysARecordedTimeAndSaysWhenTheTimeIsNotRecorded) {
    realPanels = std::make_unique<dialogs::PanelFactory>(boxes);
    make();
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child)) {
            calendar = found;
        }
    }
    ASSERT_NE(calendar, nullptr);
    pump();
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id",
                                                  dates({DateTime(2013, 5, 1, 0, 0, 0)}));
    pump();
    ASSERT_EQ(calendar->getSelectedDate(), Date(2013, 5, 1));
    control.firePlaybackRecordingTimeSliceReceived(
        "Sim", "127.0.0.1", "id",
        objects({timeSlice(4, DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 10, 1, 0))}));
    pump();
    struct Case {
        QTime typed;
        bool recorded;
    };
    const Case cases[] = {{QTime(10, 0, 16), true}, {QTime(12, 0, 0), false}, {QTime(10, 0, 59), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toString().toStdString());
        QTimer::singleShot(0, [&c] {
            auto* dialog = dynamic_cast<dialogs::GotoTimeDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->timeEdit()->setTime(c.typed);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        control.clearCalls();
        notify(SearchPanelId::calendar, SearchNotifyCode::calendarGoToTime);
        pump();
        const DateTime at(Date(2013, 5, 1),
                          foundation::Time(c.typed.hour(), c.typed.minute(), c.typed.second()));
        if (c.recorded) {
            EXPECT_EQ(calls("Play("),
                      std::vector<std::string>{"Play(0, 2, " + ole(at) + ", " + ole(at) + ", 0, 4)"});
            EXPECT_TRUE(calls("ShowMessage").empty());
            EXPECT_EQ(calendar->selectedTime(), at.time());
        } else {
            EXPECT_TRUE(calls("Play(").empty());
            EXPECT_EQ(
                calls("ShowMessage"),
                std::vector<std::string>{"ShowMessage(\"" + text("IDS_NO_RECORDING_DATA") + "\", 1500)"});
        }
    }
}

// A typed time that several sections hold asks for the section with the menu, which a window
// manager's handing the focus back to the main window as the dialog closes must not end.
TEST_F(PlaybackRoadTest, GoToTimeOnATimeSeveralSectionsHoldAsksForTheSectionAndPlaysIt) {
    realPanels = std::make_unique<dialogs::PanelFactory>(boxes);
    make();
    window->show();
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child)) {
            calendar = found;
        }
    }
    ASSERT_NE(calendar, nullptr);
    pump();
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id",
                                                  dates({DateTime(2013, 5, 1, 0, 0, 0)}));
    pump();
    const DateTime hourStart(2013, 5, 1, 10, 0, 0);
    control.firePlaybackRecordingTimeSliceReceived(
        "Sim", "127.0.0.1", "id",
        objects({timeSlice(1, hourStart, DateTime(2013, 5, 1, 10, 1, 0), 0x1),
                 timeSlice(5, DateTime(2013, 5, 1, 10, 0, 10), DateTime(2013, 5, 1, 10, 0, 40), 0x2)}));
    pump();
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<dialogs::GotoTimeDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->timeEdit()->setTime(QTime(10, 0, 16));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    bool menuShown = false;
    QTimer chooser;
    chooser.setInterval(0);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        app::PopupMenu& menu = calendar->sectionMenu();
        QWidget* open = menu.window();
        if (open == nullptr || !open->isVisible()) {
            return;
        }
        chooser.stop();
        menuShown = true;
        // The window manager gives the focus back to the window the dialog closed over.
        window->activateWindow();
        // The operator clicks once the focus has settled, on the menu if it is still there.
        QTimer::singleShot(0, calendar, [&menu] {
            if (QWidget* still = menu.window(); still != nullptr && still->isVisible()) {
                QTest::mouseClick(still->windowHandle(), Qt::LeftButton, {},
                                  menu.getItem(1, true)->rect.center());
            }
        });
    });
    chooser.start();
    control.clearCalls();
    notify(SearchPanelId::calendar, SearchNotifyCode::calendarGoToTime);
    pump();
    chooser.stop();
    EXPECT_TRUE(menuShown);
    const DateTime at(2013, 5, 1, 10, 0, 16);
    EXPECT_EQ(calls("Play("), std::vector<std::string>{"Play(0, 2, " + ole(at) + ", " + ole(at) + ", 0, 5)"});
}

// ---- the calendar and its pending jump

TEST_F(PlaybackRoadTest, APendingJumpShowsItsDayAndSelectsItsTimeOrSaysNotFound) {
    make();
    const DateTime pending(2013, 5, 1, 10, 0, 30);
    const auto calendar =
        dates({DateTime(2013, 4, 30, 0, 0, 0), DateTime(2013, 5, 1, 0, 0, 0), DateTime(2013, 5, 2, 0, 0, 0)});
    // A day present: shown, and the time slices select the pending time, whose play follows.
    connectNotified(pending);
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", calendar);
    EXPECT_EQ(panels.calendar.selectedDate, Date(2013, 5, 1));
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 0, 0, 0);
    control.clearCalls();
    control.firePlaybackRecordingTimeSliceReceived(
        "Sim", "127.0.0.1", "id",
        objects({timeSlice(7, DateTime(2013, 5, 1, 10, 0, 0), DateTime(2013, 5, 1, 11, 0, 0))}));
    EXPECT_EQ(panels.calendar.table.calls, (std::vector<std::string>{"setTimeSlices(1)", "selectTime"}));
    EXPECT_EQ(calls("Play("),
              std::vector<std::string>{"Play(0, 2, " + ole(pending) + ", " + ole(pending) + ", 0, 7)"});
    EXPECT_FALSE(window->playbackContext().hasPendingJump());

    // A day absent: the box, then the latest day, and the jump gone.
    connectNotified(DateTime(2013, 6, 1, 10, 0, 0));
    boxes.answer(MessageAnswer::ok);
    control.firePlaybackRecordingCalendarReceived("Sim", "127.0.0.1", "id", calendar);
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_EQ(boxes.shown().back().text, text("IDS_NOT_FOUND"));
    EXPECT_EQ(boxes.shown().back().icon, MessageIcon::warning);
    EXPECT_EQ(panels.calendar.selectedDate, Date(2013, 5, 2));
    EXPECT_FALSE(window->playbackContext().hasPendingJump());
}

// ---- the storages

TEST_F(PlaybackRoadTest, TheStorageMenuNumbersReadOnlyStoragesAndTheLastRecordStorageWins) {
    make();
    app::ImageButton* storageButton = window->button(static_cast<int>(commandId(Command::storage)));
    const auto items = [this] {
        std::vector<std::string> texts;
        for (int i = 0; i < window->storageMenu()->count(); ++i) {
            texts.push_back(window->storageMenu()->getItem(i, true)->text.toStdString());
        }
        return texts;
    };
    // The marked item once the control changed the storage.
    const auto marked = [this] {
        control.firePlaybackStorageChanged();
        std::vector<int> flags;
        for (int i = 0; i < window->storageMenu()->count(); ++i) {
            flags.push_back(window->storageMenu()->getItem(i, true)->flags);
        }
        return flags;
    };
    // One storage: nothing to choose, its change asked (an empty name is the recorder's).
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({storage(0)}));
    EXPECT_FALSE(storageButton->isEnabled());
    EXPECT_EQ(calls("RequestStorageChange"), std::vector<std::string>{"RequestStorageChange(\"\")"});

    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id",
                                            objects({storage(1), storage(0), storage(1)}));
    const std::string readOnly = text("IDS_READONLY_STORAGE");
    const std::vector<std::string> expected{readOnly + " 1", text("IDS_RECORD_STORAGE"), readOnly + " 2"};
    EXPECT_TRUE(storageButton->isEnabled());
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(marked(), (std::vector<int>{0, 6, 0}));
    // After a language change the numbers stay.
    window->applyLanguageTexts();
    EXPECT_EQ(items(), expected);

    // No record storage: the first.
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({storage(2), storage(1)}));
    EXPECT_EQ(marked(), (std::vector<int>{6, 0}));

    // The empty list: the panels reset as after a change, and nothing asked.
    control.clearCalls();
    panels.event.calls.clear();
    control.firePlaybackStorageListReceived("Sim", "127.0.0.1", "id", objects({}));
    EXPECT_TRUE(calls("RequestStorageChange").empty());
    EXPECT_EQ(panels.event.calls,
              (std::vector<std::string>{"reset(false)", "enableReload", "clearSnapshot"}));
}

// ---- the text-in and map panels

TEST_F(PlaybackRoadTest, TheTextInAndMapPanelsAreToldAtEachMomentOfPlayback) {
    recordToolPanels = true;
    make();
    const DateTime at(2013, 5, 1, 10, 0, 0);
    panels.calendar.currentDateTime = at;
    panels.calendar.selectedDateTime = at;
    panels.calendar.selectedDate = Date(2013, 5, 1);
    const auto command = [this](Command which) {
        return [this, which] { window->onCommand(static_cast<int>(commandId(which))); };
    };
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
             control.firePlaybackPlayStarted("Sim", "127.0.0.1", "id", 0, nullptr);
             pump();
         },
         {"setSuppressed(false)"},
         {"setCentreOnNextFix"}},
        {"a text-in line",
         [this] { control.firePlaybackTextInReceived("Sim", "127.0.0.1", "id", "TOTAL 12.50", true, false); },
         {"addLine TOTAL 12.50|1|0"},
         {}},
        {"a GPS sentence",
         [this] {
             control.firePlaybackGPSSentenceReceived("Sim", "127.0.0.1", "id", 0, "$GPRMC,123519,A");
             pump();
         },
         {},
         {"postSentence $GPRMC,123519,A"}},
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        textInRecord.log.clear();
        mapRecord.log.clear();
        c.act();
        EXPECT_EQ(textInRecord.log, c.textIn);
        EXPECT_EQ(mapRecord.log, c.map);
    }
}

TEST_F(PlaybackRoadTest, AJumpMarksTheTextInPanelAndADisconnectionRecentresTheMapWithoutAScript) {
    recordToolPanels = true;
    make();
    textInRecord.log.clear();
    const DateTime at(2013, 5, 1, 10, 0, 0);
    control.firePlaybackEventListReceived("Sim", "127.0.0.1", "id", false, false,
                                          objects({eventInfo(1, at, 1)}));
    control.firePlaybackTextInListReceived("Sim", "127.0.0.1", "id", false, false,
                                           objects({textInInfo(1, at)}));
    // Without a selected row: nothing marked.
    notify(SearchPanelId::event, SearchNotifyCode::eventJump);
    notify(SearchPanelId::textIn, SearchNotifyCode::textInJump);
    EXPECT_TRUE(textInRecord.log.empty());
    panels.event.row = 0;
    panels.textIn.row = 0;
    notify(SearchPanelId::event, SearchNotifyCode::eventJump);
    notify(SearchPanelId::textIn, SearchNotifyCode::textInJump);
    EXPECT_EQ(textInRecord.log,
              (std::vector<std::string>{"setJumpRequested(true)", "setJumpRequested(true)"}));

    mapRecord.log.clear();
    control.firePlaybackDisconnected("Sim", "127.0.0.1", "id", 0, 14, 0);
    pump();
    // The flag and the texts only: the page keeps its trail until a new day is opened.
    EXPECT_EQ(mapRecord.log, (std::vector<std::string>{"setCentreOnNextFix", "clearTexts"}));
}

// ---- the backup road

TEST_F(PlaybackRoadTest, ProgressFromASecondThreadReachesTheSavingDialogInOrderOnTheUiThread) {
    make();
    BackupChoice choice;
    choice.path = (folder.path() / "saved.mp4").string();
    choice.from = DateTime(2013, 5, 1, 10, 0, 0);
    choice.to = DateTime(2013, 5, 1, 10, 0, 10);
    choice.channelMask = foundation::BitMask32(1);
    dialogs.answerBackup(choice);
    // The save menu's first item: an MP4 file.
    QTimer::singleShot(0, window.get(), [this] {
        app::PopupMenu* menu = window->saveMenu();
        QWidget* open = menu->window();
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open->windowHandle(), Qt::LeftButton, {}, menu->getItem(0, true)->rect.center());
        open->hide();
    });
    window->setBackupButtonEnabled(true);
    control.clearCalls();
    window->onCommand(static_cast<int>(commandId(Command::backup)));
    EXPECT_EQ(calls("StartBackup"),
              std::vector<std::string>{"StartBackup(1, \"" + choice.path + "\", " + ole(choice.from) + ", " +
                                       ole(choice.to) + ", 1, false)"});
    EXPECT_EQ(panels.saving->kind, 0);
    // The control's first progress comes inside StartBackup on the UI thread, the rest from its
    // media thread; the dialog opens once the posts are run.
    control.firePlaybackBackupProgress("Sim", "127.0.0.1", "id", 0);
    EXPECT_FALSE(panels.saving->isOpen());
    std::thread media([this] {
        for (int percent : {-3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 104}) {
            control.firePlaybackBackupProgress("Sim", "127.0.0.1", "id", percent);
        }
    });
    media.join();
    pump();
    EXPECT_TRUE(panels.saving->isOpen());
    EXPECT_EQ(panels.saving->progress, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    for (const std::thread::id thread : panels.saving->progressThreads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // Cancel: No leaves the backup running, Yes cancels it.
    boxes.answer(MessageAnswer::no);
    boxes.answer(MessageAnswer::yes);
    control.clearCalls();
    panels.saving->cancel(boxes);
    pump();
    EXPECT_TRUE(calls("CancelBackup").empty());
    panels.saving->cancel(boxes);
    pump();
    EXPECT_EQ(calls("CancelBackup"), std::vector<std::string>{"CancelBackup()"});
}

// ---- remote setup

// The window hands the recorder's word on the upgrade to its setup road (whose own tests try
// each failure).
TEST_F(PlaybackRoadTest, AnAcceptedUpgradeIsSaidAndKeepsTheSession) {
    make();
    boxes.answer(MessageAnswer::ok);
    control.clearCalls();
    control.fireUpgradeCompleted();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::information);
    EXPECT_EQ(boxes.shown()[0].text, text("IDS_UPGRADE_COMPLETED"));
    EXPECT_NE(boxes.shown()[0].text, "IDS_UPGRADE_COMPLETED") << "the language files hold its text";
    EXPECT_TRUE(calls("DisconnectSetup").empty());
}

TEST_F(PlaybackRoadTest, ASetupDisconnectionTextShowsLongerFromFiftyCodePoints) {
    make();
    // The reason text of 3 plus the name make 49 and 50 code points (one of them two bytes).
    const std::string reason =
        disconnectionReasonText(3, app::LanguageIdentifier::getInstance().getStringTable());
    for (const std::size_t total : {49u, 50u}) {
        SCOPED_TRACE(total);
        const std::size_t nameLength =
            total - 2 - static_cast<std::size_t>(QString::fromStdString(reason).size());
        std::string name = "\xC3\xA9";  // é: one code point in two bytes
        name += std::string(nameLength - 1, 'n');
        control.clearCalls();
        control.fireSetupDisconnected(name, "127.0.0.1", "id", 3, 0);
        EXPECT_EQ(calls("ShowMessage"),
                  std::vector<std::string>{"ShowMessage(\"" + name + ": " + reason + "\", " +
                                           (total < 50 ? "3500" : "5000") + ")"});
    }
    control.clearCalls();
    control.fireSetupDisconnected("Sim", "127.0.0.1", "id", 14, 0);
    control.fireSetupDisconnected("Sim", "127.0.0.1", "id", 2, 0);
    EXPECT_TRUE(calls("ShowMessage").empty());
}

// ---- the audit trail

// One operator's session through the window's seams, its system log read back from the file by
// the sqlite3 shell: every event in the order it happened, at level 3, with the user's or the
// site's name where the row carries one; and the log dialog shows each row with its text.
TEST_F(PlaybackRoadTest, TheSystemLogRecordsTheSessionInOrder) {
    std::optional<int> ended;
    make();
    window->endProgram = [&ended](int status) { ended = status; };
    const std::string user = app::Authorizer::getInstance().getUser().getName();
    ASSERT_FALSE(user.empty());
    const Date day(2013, 5, 1);
    panels.calendar.currentDateTime = DateTime(2013, 5, 1, 10, 0, 0);
    panels.calendar.selectedDate = day;
    panels.event.selectedDate = day;
    panels.textIn.selectedDate = day;
    panels.textIn.searchTexts = {"PAID"};
    const auto command = [this](Command sent) { window->onCommand(static_cast<int>(commandId(sent))); };

    command(Command::remotePlayback);
    control.firePlaybackConnected("Yard", "127.0.0.1", "00000000-0000-0000-0000-000000000001", 0, 1);
    notify(SearchPanelId::calendar, SearchNotifyCode::calendarDayChosen);
    notify(SearchPanelId::event, SearchNotifyCode::eventSearch);
    notify(SearchPanelId::textIn, SearchNotifyCode::textInSearch);
    // A play, a faster one (still the same play), a pause; a step alone is no play.
    window->applyPlaybackCommand(commandId(Command::play));
    window->applyPlaybackCommand(commandId(Command::playFast));
    window->applyPlaybackCommand(commandId(Command::pause));
    window->applyPlaybackCommand(commandId(Command::stepNext));
    // A play the session's end stops.
    window->applyPlaybackCommand(commandId(Command::play));
    control.firePlaybackDisconnected("Yard", "127.0.0.1", "00000000-0000-0000-0000-000000000001", 0,
                                     velmora::vlmDisconnectUserRequest, 0);
    // A remote setup session that began and ended; one refused before it began records nothing.
    control.fireSetupConnected("Yard", "127.0.0.1", "");
    control.fireSetupDisconnected("Yard", "127.0.0.1", "", velmora::vlmDisconnectUserRequest, 0);
    control.fireSetupDisconnected("Yard", "127.0.0.1", "", velmora::vlmDisconnectChannelFull, 0);
    command(Command::remoteLive);
    control.fireLiveConnected("Gate", "127.0.0.1", "00000000-0000-0000-0000-000000000002", 0, 1);
    // The fake control closes nothing by itself: the session's end comes first, so that the
    // disconnect command's wait has nothing left to wait for.
    control.fireLiveDisconnected("Gate", "127.0.0.1", "00000000-0000-0000-0000-000000000002", 0,
                                 velmora::vlmDisconnectUserRequest, 0);
    boxes.answer(MessageAnswer::yes);
    command(Command::disconnect);
    boxes.answer(MessageAnswer::yes);
    command(Command::close);
    ASSERT_EQ(ended, std::optional<int>(0));

    using L = app::SystemLog;
    const std::string full = "Yard: " + text("IDS_REMOTE_SITE_CHANNEL_FULL");
    const std::vector<std::string> expected{"3|1|",  "3|4|" + user,  "3|65|", "3|75|Yard", "3|67|", "3|68|",
                                            "3|69|", "3|13|",        "3|14|", "3|13|",     "3|14|", "3|10|",
                                            "3|11|", "2|75|" + full, "3|66|", "3|75|Gate", "3|74|", "3|2|"};
    static_assert(L::kSystemStart == 1 && L::kLogin == 4 && L::kPlaybackMode == 65 && L::kConnection == 75);
    const std::string file = (folder.path() / "system.log").string();
    const std::string rows = foundation::testing::sqliteShell(
        file, "SELECT level || '|' || type || '|' || message FROM log ORDER BY id;");
    std::vector<std::string> read;
    std::string::size_type start = 0;
    while (start <= rows.size() && !rows.empty()) {
        const std::string::size_type end = rows.find('\n', start);
        read.push_back(rows.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    EXPECT_EQ(read, expected);

    // The dialog, newest first: each row's text is its type's, with the name where it has one.
    dialogs::SystemLogDialog dialog(app::SystemLogger::getInstance(),
                                    app::LanguageIdentifier::getInstance().getStringTable(), files, boxes);
    ASSERT_EQ(dialog.list()->itemCount(), static_cast<int>(expected.size()));
    const std::vector<std::pair<int, std::string>> shown{
        {0, text("IDS_SHUTDOWN")},
        {1, text("IDS_DISCONNECTED")},
        {2, text("IDS_CONNECTION") + ": Gate"},
        {3, text("IDS_REMOTE_LIVE_MODE")},
        {5, text("IDS_REMOTE_SETUP_END")},
        {6, text("IDS_REMOTE_SETUP_BEGIN")},
        {7, text("IDS_PLAY_END")},
        {8, text("IDS_PLAY_BEGIN")},
        {11, text("IDS_TEXTIN_SEARCH")},
        {12, text("IDS_EVENT_SEARCH")},
        {13, text("IDS_CALENDAR_SEARCH")},
        {14, text("IDS_CONNECTION") + ": Yard"},
        {15, text("IDS_REMOTE_PLAYBACK_MODE")},
        {16, text("IDS_LOGIN") + ": " + user},
        {17, text("IDS_SYSTEM_START")},
    };
    for (const auto& [row, contents] : shown) {
        EXPECT_FALSE(contents.empty()) << row;
        EXPECT_EQ(dialog.list()->itemText(row, 3).toStdString(), contents) << row;
        EXPECT_EQ(dialog.list()->itemText(row, 0).toStdString(), text("IDS_INFORMATION")) << row;
    }
}

}  // namespace monitor::playback_road_test
