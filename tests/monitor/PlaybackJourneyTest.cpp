// The monitoring program playing back the simulator: the real main window offscreen over the
// kit, the real screen control of libvelmora.so, scripted search panels, and the recorder
// simulator's playback service in this process on 127.0.0.1. A command line's site and moment
// lead through the storage list, the calendar with the moment's day and the time slices to a
// jump play at the moment; the preview reaches the calendar panel, and the playback buttons'
// requests reach the recorder in order. Every wait is on an event; the hang guard only bounds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/ui/ControlEvents.h"
#include "app/ui/PopupMenu.h"
#include "dialogs/qt/CalendarSearchPanel.h"
#include "dialogs/qt/GotoTimeDialog.h"
#include "dialogs/qt/PanelFactory.h"
#include "monitor/BackupNotices.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "seams/PanelSlots.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/PlaybackJourney.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tools/recsim/Simulator.h"
#include "tools/recsim/VehicleTrack.h"

namespace monitor::playback_journey_test {

using namespace std::chrono_literals;
using support::testing::commandOutput;
using testing::serveUntil;

class PlaybackJourneyTest : public testing::PlaybackJourney {
protected:
    std::size_t streams() const { return simulator->playbackStreams(0).size(); }

    // Ten seconds of camera 0 saved to path in the format of the save menu's item kind, through
    // the backup dialog and the saving dialog, to 100 % and "IDS_MSG_COMPLETED".
    void backUpTenSeconds(Torvo2Dlg& dlg, int kind, const std::filesystem::path& path) {
        BackupChoice choice;
        choice.path = path.string();
        choice.from = foundation::DateTime(2013, 5, 1, 10, 0, 0);
        choice.to = foundation::DateTime(2013, 5, 1, 10, 0, 10);
        choice.channelMask = foundation::BitMask32(1);
        dialogs.answerBackup(choice);
        QTimer::singleShot(0, window.get(), [this, kind] {
            app::PopupMenu* menu = window->saveMenu();
            QWidget* open = menu->window();
            ASSERT_NE(open, nullptr);
            QTest::mouseClick(open->windowHandle(), Qt::LeftButton, {},
                              menu->getItem(kind, true)->rect.center());
            open->hide();
        });
        dlg.onCommand(static_cast<int>(commandId(Command::backup)));
        ASSERT_TRUE(serveUntil(
            [this] {
                return panels.saving != nullptr && !panels.saving->calls.empty() &&
                       panels.saving->calls.back().rfind("finish", 0) == 0;
            },
            120s));
        EXPECT_EQ(panels.saving->kind, kind);
        EXPECT_EQ(panels.saving->calls.back(), "finish(, true, IDS_MSG_COMPLETED)");
        ASSERT_FALSE(panels.saving->progress.empty());
        EXPECT_EQ(panels.saving->progress.back(), 100);
    }

    // What the scripted panels were told by the window before, forgotten for the next one.
    void forgetPanels() {
        panels.saving = nullptr;
        panels.calendar.days.clear();
        panels.calendar.table.slices.clear();
        panels.calendar.snapshot.clear();
    }
};

TEST_F(PlaybackJourneyTest, TheCommandLinesMomentPlaysFromItsDayAndTheButtonsReachTheRecorder) {
    const std::filesystem::path file = folder.path() / "site-password";
    std::ofstream(file) << "journey-secret\n";
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string port = std::to_string(simulator->port(0, recsim::PortKind::kPlayback));
    Torvo2Dlg& dlg =
        make({"/service:playback", "/sitename:Sim", "/siteaddr:127.0.0.1", "/siteport:" + port,
              "/siteuser:admin", "/sitepasswd-file:" + file.string(), "/time:2013-05-01 10:00:30"});
    // The storage list and the change to the record storage, then the calendar on the moment's day.
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.days.empty(); }, 60s))
        << ::testing::PrintToString(notes());
    EXPECT_EQ(panels.calendar.selectedDate, foundation::Date(2013, 5, 1));
    // The time slices, and the jump play at the moment.
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.table.slices.empty(); }, 60s));
    ASSERT_TRUE(serveUntil([this] { return streams() >= 1; }, 60s)) << ::testing::PrintToString(notes());
    EXPECT_NE(simulator->playbackStreams(0)[0].request.find("2013/05/01 10:00:30"), std::string::npos)
        << simulator->playbackStreams(0)[0].request;
    EXPECT_FALSE(dlg.playbackContext().hasPendingJump());
    // The preview reaches the calendar panel as a picture.
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.snapshot.empty(); }, 60s));
    const QImage preview =
        QImage::fromData(panels.calendar.snapshot.data(), static_cast<int>(panels.calendar.snapshot.size()));
    EXPECT_FALSE(preview.isNull());

    // Step, play, fast and pause reach the recorder in that order, each pressed once the one
    // before arrived.
    ASSERT_TRUE(serveUntil(
        [&dlg] { return dlg.button(static_cast<int>(commandId(Command::stepNext)))->isEnabled(); }, 60s));
    std::size_t seen = notes().size();
    const auto press = [&](Command command, const std::string& note) {
        dlg.onCommand(static_cast<int>(commandId(command)));
        const bool arrived = serveUntil(
            [&] {
                const std::vector<std::string> all = notes();
                for (std::size_t i = seen; i < all.size(); ++i) {
                    if (all[i].rfind(note, 0) == 0) {
                        seen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            30s);
        EXPECT_TRUE(arrived) << note << " after " << ::testing::PrintToString(notes());
    };
    press(Command::stepNext, "play type 2");
    press(Command::play, "play type 1");
    press(Command::playFast, "play type 1");
    press(Command::pause, "pause");
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(login.requests().empty());
}

// The map panel as the window drives it, keeping the sentences it is handed, which come on the
// control's playback media thread.
class SentenceLog final : public IGpsPanel {
public:
    void postSentence(std::string_view sentence) override {
        const std::lock_guard lock(_mutex);
        _sentences.emplace_back(sentence);
    }
    void initMap() override {}
    void setSkipNextMove(bool) override {}
    void setToDirection(std::int32_t) override {}
    void fastPlay(std::int32_t) override {}
    void removePolyline() override {}
    void clearTexts() override {}
    void setCentreOnNextFix() override {}

    std::vector<std::string> sentences() const {
        const std::lock_guard lock(_mutex);
        return _sentences;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _sentences;
};

// A vehicle recorder played from the command line's moment: the real control hands the map panel
// each frame's GPS sentence as the recorder sent it, so the panel is told the vehicle's fix for
// every second the play passes.
TEST_F(PlaybackJourneyTest, AVehicleRecordersFixesReachTheMapPanelSecondBySecond) {
    simulator->setScenario(0, "play-gps");
    SentenceLog map;
    // The playback media thread posts into the map until the window's control ends: the window
    // goes before the map does, on every way out of the test.
    struct WindowFirst {
        std::unique_ptr<Torvo2Dlg>& window;
        ~WindowFirst() { window.reset(); }
    } windowFirst{window};
    Torvo2Seams bundle = seams();
    bundle.gpsPanel = &map;
    const std::filesystem::path file = folder.path() / "site-password";
    std::ofstream(file) << "journey-secret\n";
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string port = std::to_string(simulator->port(0, recsim::PortKind::kPlayback));
    Torvo2Dlg& dlg =
        make({"/service:playback", "/sitename:Sim", "/siteaddr:127.0.0.1", "/siteport:" + port,
              "/siteuser:admin", "/sitepasswd-file:" + file.string(), "/time:2013-05-01 10:00:30"},
             bundle);
    ASSERT_TRUE(serveUntil([this] { return streams() >= 1; }, 60s)) << ::testing::PrintToString(notes());
    ASSERT_TRUE(serveUntil(
        [&dlg] { return dlg.button(static_cast<int>(commandId(Command::play)))->isEnabled(); }, 60s));
    dlg.onCommand(static_cast<int>(commandId(Command::play)));
    // The seconds the panel was told, in arrival order, each once in a row.
    const auto secondsTold = [&map] {
        std::vector<int> told;
        for (const std::string& sentence : map.sentences()) {
            const int hour = std::stoi(sentence.substr(7, 2));
            const int minute = std::stoi(sentence.substr(9, 2));
            const int second = std::stoi(sentence.substr(11, 2));
            const int at = (hour * 60 + minute) * 60 + second;
            if (told.empty() || told.back() != at) {
                told.push_back(at);
            }
        }
        return told;
    };
    // The play tells three seconds in a row after the jump's.
    ASSERT_TRUE(serveUntil(
        [&] {
            const std::vector<int> told = secondsTold();
            const std::size_t n = told.size();
            return n >= 4 && told[n - 1] == told[n - 2] + 1 && told[n - 2] == told[n - 3] + 1;
        },
        60s))
        << ::testing::PrintToString(map.sentences());
    dlg.onCommand(static_cast<int>(commandId(Command::pause)));
    // Each sentence is the recorder's fix of the second it names, as the recorder sent it.
    for (const std::string& sentence : map.sentences()) {
        const int hour = std::stoi(sentence.substr(7, 2));
        const int minute = std::stoi(sentence.substr(9, 2));
        const int second = std::stoi(sentence.substr(11, 2));
        EXPECT_EQ(sentence, recsim::trackSentence(recsim::microTime(2013, 5, 1, hour, minute, second)));
    }
    // The jump's frames end at the moment.
    const std::vector<int> told = secondsTold();
    EXPECT_EQ(std::count(told.begin(), told.end(), (10 * 60 + 0) * 60 + 30), 1)
        << ::testing::PrintToString(told);
}

// The window's real calendar search panel; null when its panels are scripted.
dialogs::CalendarSearchPanel* calendarPanel(Torvo2Dlg& dlg) {
    dialogs::CalendarSearchPanel* calendar = nullptr;
    for (QWidget* child : dlg.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<dialogs::CalendarSearchPanel*>(child))
            calendar = found;
    }
    return calendar;
}

// Go to Time on the real calendar panel and dialog over the simulator's recordings of 2013-05-01:
// a recorded second that one section holds, typed and confirmed, reaches the recorder as a jump
// to that second; a second outside them asks the recorder nothing.
TEST_F(PlaybackJourneyTest, GoToTimeJumpsTheRecorderToARecordedTimeAndSaysWhenNoneIsRecorded) {
    dialogs::PanelFactory realPanels(boxes);
    Torvo2Dlg& dlg = make({}, seams(realPanels));
    dialogs::CalendarSearchPanel* calendar = calendarPanel(dlg);
    ASSERT_NE(calendar, nullptr);
    connectForPlaybackUntil(dlg, [calendar] { return !calendar->table().model().sections().empty(); });
    // The recorder's latest day first; the operator picks the day before.
    calendar->calendar().selectDate(foundation::Date(2013, 5, 1));
    ASSERT_TRUE(serveUntil([calendar] { return calendar->table().model().sections().contains(1); }, 60s));
    ASSERT_EQ(calendar->getSelectedDate(), foundation::Date(2013, 5, 1));
    struct Case {
        QTime typed;
        const char* noted;  // nullptr: not recorded
    };
    const Case cases[] = {{QTime(10, 5, 5), "to 2013/05/01 10:05:05"},
                          {QTime(11, 30, 0), nullptr},
                          {QTime(10, 1, 15), "to 2013/05/01 10:01:15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toString().toStdString());
        const std::size_t before = notes().size();
        QTimer::singleShot(0, [&c] {
            auto* dialog = dynamic_cast<dialogs::GotoTimeDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->timeEdit()->setTime(c.typed);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        app::NotifyEvent goTo(nullptr, static_cast<int>(SearchPanelId::calendar),
                              static_cast<int>(SearchNotifyCode::calendarGoToTime));
        QCoreApplication::sendEvent(&dlg, &goTo);
        if (c.noted != nullptr) {
            const bool jumped = serveUntil(
                [&] {
                    const std::vector<std::string> all = notes();
                    for (std::size_t i = before; i < all.size(); ++i) {
                        if (all[i].find(c.noted) != std::string::npos)
                            return true;
                    }
                    return false;
                },
                30s);
            EXPECT_TRUE(jumped) << ::testing::PrintToString(notes());
        }
    }
    // The last jump arrived after anything the unrecorded time could have sent on that connection.
    for (const std::string& note : notes())
        EXPECT_EQ(note.find("11:30:00"), std::string::npos) << note;
}

// A backup opened while the recorder's latest day shows: the calendar and the time table move
// to the backup's own recorded day, so that its recording is on the screen.
TEST_F(PlaybackJourneyTest, AnOpenedBackupShowsItsOwnRecordedDay) {
    dialogs::PanelFactory realPanels(boxes);
    Torvo2Dlg& dlg = make({}, seams(realPanels));
    dialogs::CalendarSearchPanel* calendar = calendarPanel(dlg);
    ASSERT_NE(calendar, nullptr);
    connectForPlaybackUntil(dlg, [calendar] { return !calendar->table().model().sections().empty(); });
    ASSERT_EQ(calendar->getSelectedDate(), foundation::Date(2013, 5, 2));
    // The operator looks closely at the evening of the recorder's day.
    calendar->table().setZoom(dialogs::TimeTableModel::kZoomLevels - 1);
    calendar->table().model().setOrigin(foundation::Time(20, 0, 0));
    ASSERT_FALSE(calendar->table().model().dayFits());

    const std::string backup = std::string(TORVO_FIXTURES_DIR) + "/strg-backup.strg";
    const foundation::Date backupDay(2026, 12, 14);  // the fixture's first=... line
    platform::UiMessage open{messageId(MainMessage::openBackupFile), reinterpret_cast<std::intptr_t>(&backup),
                             1, nullptr};
    dlg.handleMessage(open);
    ASSERT_TRUE(serveUntil(
        [&] {
            const auto& sections = calendar->table().model().sections();
            return calendar->getSelectedDate() == backupDay && !sections.empty() &&
                   sections.begin()->second.front().from().date() == backupDay;
        },
        60s))
        << calendar->getSelectedDate().getYear() << "-" << calendar->getSelectedDate().getMonth() << "-"
        << calendar->getSelectedDate().getDay() << " " << ::testing::PrintToString(notes());
    EXPECT_EQ(calendar->calendar().getYear(), 2026);
    EXPECT_EQ(calendar->calendar().getMonth(), 12);
    for (const auto& [section, intervals] : calendar->table().model().sections()) {
        for (const foundation::Interval& interval : intervals) {
            EXPECT_EQ(interval.from().date(), backupDay) << section;
        }
    }
    // The backup's recording lies in the table's view.
    const dialogs::TimeTableModel& model = calendar->table().model();
    const foundation::Interval first = model.sections().begin()->second.front();
    EXPECT_GE(model.pixelOf(first.from().time()), 0);
    EXPECT_LT(model.pixelOf(first.from().time()), model.width());
    EXPECT_TRUE(boxes.shown().empty());
}

// The full tier's: ten seconds of camera 0 saved as an MP4 file through the save menu, the
// backup dialog and the saving dialog, read back by ffprobe and mp4check.
TEST_F(PlaybackJourneyTest, AnMp4BackupOfTenSecondsCompletesAndReadsBack) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    Torvo2Dlg& dlg = make({});
    connectForPlayback(dlg);
    const std::filesystem::path saved = folder.path() / "backup.mp4";
    ASSERT_NO_FATAL_FAILURE(backUpTenSeconds(dlg, kBackupKindMp4, saved));

    int status = 0;
    const std::string streams =
        commandOutput("ffprobe -v error -show_streams '" + saved.string() + "'", status);
    EXPECT_EQ(status, 0) << streams;
    std::size_t video = 0;
    for (std::size_t at = streams.find("codec_type=video"); at != std::string::npos;
         at = streams.find("codec_type=video", at + 1)) {
        ++video;
    }
    EXPECT_EQ(video, 1u) << streams;
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    const std::string check =
        commandOutput(std::string(MP4CHECK_PROGRAM) + " '" + saved.string() + "'", status);
    EXPECT_EQ(status, 0) << check;
}

// The full tier's: the same stretch saved in the storage format, then a new program started with
// that file as its plain argument plays it locally: its day, its slices and a decoded preview.
TEST_F(PlaybackJourneyTest, AStorageBackupOfTheSameStretchPlaysLocallyFromTheCommandLine) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    Torvo2Dlg& first = make({});
    connectForPlayback(first);
    const std::filesystem::path saved = folder.path() / "backup.strg";
    ASSERT_NO_FATAL_FAILURE(backUpTenSeconds(first, kBackupKindStorage, saved));
    ASSERT_TRUE(std::filesystem::exists(saved));

    // The first program ends, and its sessions with it.
    window.reset();
    forgetPanels();
    const std::size_t playsBefore = streams();
    Torvo2Dlg& dlg = make({saved.string()});
    EXPECT_EQ(commandLine->serviceMode(), CommandLineInfo::ServiceMode::storageFile);
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.days.empty(); }, 60s));
    EXPECT_EQ(panels.calendar.days, std::set<foundation::Date>{foundation::Date(2013, 5, 1)});
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.table.slices.empty(); }, 60s));
    // The slices lie inside the saved stretch.
    for (const TimeSliceEntry& slice : panels.calendar.table.slices) {
        EXPECT_GE(slice.interval.from(), foundation::DateTime(2013, 5, 1, 10, 0, 0));
        EXPECT_LE(slice.interval.to(), foundation::DateTime(2013, 5, 1, 10, 0, 10));
    }
    // The play from the end of the recording starts and shows its picture.
    ASSERT_TRUE(serveUntil([this] { return !panels.calendar.snapshot.empty(); }, 60s));
    const QImage preview =
        QImage::fromData(panels.calendar.snapshot.data(), static_cast<int>(panels.calendar.snapshot.size()));
    EXPECT_FALSE(preview.isNull());
    EXPECT_EQ(preview.size(), QSize(352, 240));
    // Played from the file, not from the recorder.
    EXPECT_EQ(streams(), playsBefore) << simulator->playbackStreams(0).back().request;
    EXPECT_TRUE(boxes.shown().empty());
    (void)dlg;
}

}  // namespace monitor::playback_journey_test
