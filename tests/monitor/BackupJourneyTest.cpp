// The monitoring program saving what the simulator recorded, through the real backup dialogs and
// the real saving dialog: the real main window offscreen over the kit, the real screen control of
// libvelmora.so behind a call log, scripted search panels, and the recorder simulator's playback
// service in this process on 127.0.0.1. The operator types the stretch into the backup dialog's
// pickers, chooses cameras and starts; the saving dialog shows the progress and the result, and
// the file is read back by ffprobe, mp4check and strgtool. Every wait is on an event; the hang
// guard only bounds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/LanguageIdentifier.h"
#include "app/Site.h"
#include "app/ui/PopupMenu.h"
#include "control/automation/OleDate.h"
#include "dialogs/qt/CameraMaskSelector.h"
#include "dialogs/qt/PanelFactory.h"
#include "dialogs/qt/SaveBackupDialog.h"
#include "dialogs/qt/SavingDialog.h"
#include "monitor/BackupNotices.h"
#include "monitor/qt/QtDialogHost.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/control/Describe.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/PassThroughVelmora.h"
#include "tests/support/monitor/PlaybackJourney.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tools/recsim/Simulator.h"

namespace monitor::backup_journey_test {

using namespace std::chrono_literals;
using foundation::DateTime;

// The simulator's first camera records from 10:00:00 to 10:01:00 on this day; its second from
// 10:00:10 to 10:00:40.
const DateTime kStretchFrom(2013, 5, 1, 10, 0, 0);
const DateTime kStretchTo(2013, 5, 1, 10, 1, 0);
const std::string kStretchNote = "2013/05/01 10:00:00 to 2013/05/01 10:01:00";
constexpr auto kBackupGuard = 120s;

using support::testing::commandOutput;
using testing::serveUntil;

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string windowText(std::string_view key) {
    return app::LanguageIdentifier::getInstance().getStringTable().getString(std::string(key));
}

// Types the moment into a picker as the operator does: each section selected in turn and its
// value typed over it ("AM" or "PM" in full, as a letter alone is not taken).
void typeMoment(QDateTimeEdit& picker, const DateTime& value) {
    const QDateTime moment(QDate(value.date().getYear(), value.date().getMonth(), value.date().getDay()),
                           QTime(value.time().getHour(), value.time().getMinute(), value.time().getSecond()));
    const bool twelveHours = picker.displayFormat().contains(QLatin1String("AP"), Qt::CaseInsensitive);
    picker.setFocus();
    for (int i = 0; i < picker.sectionCount(); ++i) {
        const QDateTimeEdit::Section section = picker.sectionAt(i);
        QString text;
        switch (section) {
            case QDateTimeEdit::YearSection:
                text = moment.toString(QStringLiteral("yyyy"));
                break;
            case QDateTimeEdit::MonthSection:
                text = moment.toString(QStringLiteral("MM"));
                break;
            case QDateTimeEdit::DaySection:
                text = moment.toString(QStringLiteral("dd"));
                break;
            case QDateTimeEdit::HourSection:
                text = twelveHours ? moment.toString(QStringLiteral("hh AP")).left(2)
                                   : moment.toString(QStringLiteral("HH"));
                break;
            case QDateTimeEdit::MinuteSection:
                text = moment.toString(QStringLiteral("mm"));
                break;
            case QDateTimeEdit::SecondSection:
                text = moment.toString(QStringLiteral("ss"));
                break;
            case QDateTimeEdit::AmPmSection:
                text = moment.toString(QStringLiteral("AP"));
                break;
            default:
                ADD_FAILURE() << "a picker section of kind " << section;
                return;
        }
        picker.setCurrentSectionIndex(i);
        picker.setSelectedSection(section);
        QTest::keyClicks(&picker, text);
    }
}

void typeStretch(dialogs::SaveBackupDialog& dialog, const DateTime& from, const DateTime& to) {
    typeMoment(*dialog.fromDate(), from);
    typeMoment(*dialog.fromTime(), from);
    typeMoment(*dialog.toDate(), to);
    typeMoment(*dialog.toTime(), to);
    EXPECT_EQ(dialog.readFrom(), from);
    EXPECT_EQ(dialog.readTo(), to);
}

// Runs act on the backup dialog of type Dialog once it shows modally, unless context goes first.
template <class Dialog>
void whenShown(QObject* context, std::function<void(Dialog&)> act) {
    QTimer::singleShot(0, context, [context, act] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            whenShown(context, act);
            return;
        }
        act(*dialog);
    });
}

// What the saving dialog showed: the bar after each percent it was given, its result line, and
// whether the operator closed it. Once the result shows, the operator closes it with Enter.
struct SavingWatch {
    std::vector<int> bars;
    std::vector<QString> percentTexts;
    std::optional<QString> resultLine;
    bool closed = false;
    bool guardRanOut = false;
    // Runs inside the dialog's modal run, as soon as it runs.
    std::function<void(dialogs::SavingDialog&)> onOpen;
};

// The real saving dialog, watched.
class WatchedSavingDialog final : public ISavingDialog {
public:
    WatchedSavingDialog(std::unique_ptr<ISavingDialog> made, SavingWatch& watch)
        : _made(std::move(made)), _dialog(dynamic_cast<dialogs::SavingDialog&>(*_made)), _watch(watch) {}

    void setKind(int kind) override { _made->setKind(kind); }
    void runModal() override {
        QDialog* window = _dialog.open();
        QTimer::singleShot(network::testing::hangGuard(kBackupGuard), window, [this, window] {
            _watch.guardRanOut = true;
            window->done(QDialog::Rejected);
        });
        if (_watch.onOpen) {
            QTimer::singleShot(0, window, [this] { _watch.onOpen(_dialog); });
        }
        _made->runModal();
        _watch.closed = true;
    }
    bool isOpen() const override { return _made->isOpen(); }
    void setProgress(int percent) override {
        _made->setProgress(percent);
        if (_dialog.isOpen()) {
            _watch.bars.push_back(_dialog.progress());
            _watch.percentTexts.push_back(_dialog.percentText());
        }
    }
    void finish(std::string_view secondLineKey, bool completed, std::string_view resultLineKey) override {
        _made->finish(secondLineKey, completed, resultLineKey);
        if (!_dialog.isOpen()) {
            return;
        }
        _watch.bars.push_back(_dialog.progress());
        _watch.resultLine = _dialog.firstLine();
        QPointer<QDialog> window = _dialog.window();
        QTimer::singleShot(0, window, [window] {
            if (window != nullptr) {
                QTest::keyClick(window.data(), Qt::Key_Return);
            }
        });
    }

private:
    std::unique_ptr<ISavingDialog> _made;
    dialogs::SavingDialog& _dialog;
    SavingWatch& _watch;
};

// The scripted search panels, with the dialogs' own saving dialog.
class JourneyPanels final : public IPanelFactory {
public:
    JourneyPanels(testing::ScriptedPanelFactory& scripted, MessageBoxes& boxes, SavingWatch& watch)
        : _scripted(scripted), _dialogs(boxes), _watch(watch) {}

    HostedPanel<ICalendarSearchPanel> createCalendarSearchPanel(QWidget* parent,
                                                                platform::IUiLoop& loop) override {
        return _scripted.createCalendarSearchPanel(parent, loop);
    }
    HostedPanel<IEventSearchPanel> createEventSearchPanel(QWidget* parent, platform::IUiLoop& loop) override {
        return _scripted.createEventSearchPanel(parent, loop);
    }
    HostedPanel<ITextInSearchPanel> createTextInSearchPanel(QWidget* parent,
                                                            platform::IUiLoop& loop) override {
        return _scripted.createTextInSearchPanel(parent, loop);
    }
    std::unique_ptr<ISavingDialog> createSavingDialog(QWidget* centreOver, platform::IUiLoop& loop) override {
        return std::make_unique<WatchedSavingDialog>(_dialogs.createSavingDialog(centreOver, loop), _watch);
    }
    std::unique_ptr<IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                          const foundation::Date& day) override {
        return _scripted.createGotoTimeDialog(parent, day);
    }

private:
    testing::ScriptedPanelFactory& _scripted;
    dialogs::PanelFactory _dialogs;
    SavingWatch& _watch;
};

// The scripted dialogs, with the Qt host's backup dialogs.
class JourneyDialogs final : public DialogHost {
public:
    JourneyDialogs(DialogHost& scripted, FileChooser& files, MessageBoxes& boxes)
        : _scripted(scripted), _backups(files, boxes) {}

    bool runSiteSetupDialog(app::Site& site, bool isNew) override {
        return _scripted.runSiteSetupDialog(site, isNew);
    }
    bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) override {
        return _scripted.runFavoriteSetupDialog(favorite, isNew);
    }
    bool runChangePasswordDialog() override { return _scripted.runChangePasswordDialog(); }
    bool runSetupDialog() override { return _scripted.runSetupDialog(); }
    bool runConnectionDialog(int mode, const ConnectionDialogPeers& peers) override {
        return _scripted.runConnectionDialog(mode, peers);
    }
    bool runDebugDialog() override { return _scripted.runDebugDialog(); }
    bool runBackupDialog(int kind, const DateTime& start, int cameraCount, BackupChoice& out) override {
        return _backups.runBackupDialog(kind, start, cameraCount, out);
    }

private:
    DialogHost& _scripted;
    QtDialogHost _backups;
};

class BackupJourneyTest : public testing::PlaybackJourney {
protected:
    BackupJourneyTest() {
        makeControl = [this](velmora::VelmoraHostEnv& env) -> velmora::IVelmora* {
            velmora::IVelmora* made = VelmoraCreateControl(&env);
            if (made == nullptr) {
                return nullptr;
            }
            control = new velmora::testing::PassThroughVelmora(*made);
            return control;
        };
    }
    // The window goes before the dialogs and the saving watch it was made with.
    ~BackupJourneyTest() override { window.reset(); }

    Torvo2Dlg& make() {
        return PlaybackJourney::make(
            {}, Torvo2Seams{boxes, files, journeyDialogs, login, notice, monitors, journeyPanels});
    }

    // The save menu's item of kind chosen from the backup button; fill runs inside the backup
    // dialog's modal run. Returns once the saving dialog was closed.
    template <class Dialog>
    void backUp(Torvo2Dlg& dlg, int kind, std::function<void(Dialog&)> fill) {
        QTimer::singleShot(0, window.get(), [this, kind] {
            app::PopupMenu* menu = window->saveMenu();
            QWidget* open = menu->window();
            ASSERT_NE(open, nullptr);
            QTest::mouseClick(open->windowHandle(), Qt::LeftButton, {},
                              menu->getItem(kind, true)->rect.center());
            open->hide();
        });
        whenShown<Dialog>(window.get(), std::move(fill));
        dlg.onCommand(static_cast<int>(commandId(Command::backup)));
        ASSERT_TRUE(serveUntil([this] { return saving.closed; }, kBackupGuard));
        EXPECT_FALSE(saving.guardRanOut);
    }

    // The logged calls whose text begins with prefix.
    std::vector<std::string> calls(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : control->calls) {
            if (call.starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }

    // The one stream whose request the recorder noted as beginning with note; none when there is
    // not exactly one.
    std::optional<recsim::PlaybackStreamRecord> streamOf(const std::string& note) const {
        std::optional<recsim::PlaybackStreamRecord> found;
        for (const recsim::PlaybackStreamRecord& stream : simulator->playbackStreams(0)) {
            if (stream.request.starts_with(note)) {
                if (found) {
                    return std::nullopt;
                }
                found = stream;
            }
        }
        return found;
    }

    SavingWatch saving;
    JourneyPanels journeyPanels{panels, boxes, saving};
    JourneyDialogs journeyDialogs{dialogs, files, boxes};
    velmora::testing::PassThroughVelmora* control = nullptr;  // the window's, released by it
};

TEST_F(BackupJourneyTest, AMinuteOfTheFirstCameraTypedIntoTheMp4DialogIsSavedAndReadsBack) {
    Torvo2Dlg& dlg = make();
    ASSERT_NO_FATAL_FAILURE(connectForPlayback(dlg));
    const std::filesystem::path saved = folder.path() / "out.mp4";
    files.answer(testing::ScriptedFileChooser::Kind::saveFile, saved.string());
    ASSERT_NO_FATAL_FAILURE(
        backUp<dialogs::SaveMP4Dialog>(dlg, kBackupKindMp4, [](dialogs::SaveMP4Dialog& dialog) {
            QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
            typeStretch(dialog, kStretchFrom, kStretchTo);
            dialog.cameraList()->setFocus();
            QTest::keyClick(dialog.cameraList(), Qt::Key_Down);
            EXPECT_EQ(dialog.cameraList()->currentText(), QStringLiteral("CAM1"));
            QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        }));

    // The window asked the control for exactly what was typed.
    const std::vector<std::string> started = calls("StartBackup(");
    ASSERT_EQ(started.size(), 1u) << ::testing::PrintToString(control->calls);
    EXPECT_EQ(started[0], velmora::testing::describeCall(
                              "StartBackup", std::int32_t{velmora::vlmBackupTypeMP4},
                              std::string_view(saved.string()), *velmora::toOleDate(kStretchFrom),
                              *velmora::toOleDate(kStretchTo), std::uint32_t{0x1}, false));
    // The recorder played exactly that stretch of that camera for it.
    const std::optional<recsim::PlaybackStreamRecord> stream = streamOf("play type 1 " + kStretchNote);
    ASSERT_TRUE(stream.has_value()) << ::testing::PrintToString(notes());
    EXPECT_EQ(stream->mask, 0x1u);

    // The saving dialog's percentages never went down and ended at 100 with the completion.
    ASSERT_FALSE(saving.bars.empty());
    EXPECT_TRUE(std::is_sorted(saving.bars.begin(), saving.bars.end()))
        << ::testing::PrintToString(saving.bars);
    EXPECT_EQ(saving.bars.back(), 100);
    ASSERT_TRUE(saving.resultLine.has_value());
    EXPECT_EQ(saving.resultLine->toStdString(), windowText("IDS_MSG_COMPLETED"));
    EXPECT_TRUE(boxes.shown().empty());

    int status = 0;
    const std::string probed = commandOutput(
        "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
        "-of json " +
            quoted(saved),
        status);
    ASSERT_EQ(status, 0) << probed;
    EXPECT_NE(probed.find("\"codec_name\": \"h264\""), std::string::npos) << probed;
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(probed, frames, std::regex("\"nb_read_frames\": \"([0-9]+)\""))) << probed;
    // Each frame the recorder sent for the stretch, once: a lead-in before the stretch is not saved.
    EXPECT_EQ(std::stoll(frames[1].str()), stream->frames - stream->leadInFrames)
        << probed << " of the stream's " << stream->frames << " frames, " << stream->leadInFrames
        << " lead-in";
    const std::string check = commandOutput(std::string(MP4CHECK_PROGRAM) + " " + quoted(saved), status);
    EXPECT_EQ(status, 0) << check;
}

// The full tier's.
class FullBackupJourneyTest : public BackupJourneyTest {
protected:
    void SetUp() override {
        if (!testing_tier::fullTier()) {
            GTEST_SKIP() << "journey-full";
        }
    }
};

TEST_F(FullBackupJourneyTest, TwoCamerasChosenInTheStorageDialogAreSavedAsAValidBackupStorage) {
    Torvo2Dlg& dlg = make();
    ASSERT_NO_FATAL_FAILURE(connectForPlayback(dlg));
    const std::filesystem::path saved = folder.path() / "out.strg";
    files.answer(testing::ScriptedFileChooser::Kind::saveFile, saved.string());
    QString cameraCaption;
    ASSERT_NO_FATAL_FAILURE(backUp<dialogs::SaveOndrelDialog>(
        dlg, kBackupKindStorage, [&cameraCaption](dialogs::SaveOndrelDialog& dialog) {
            QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
            typeStretch(dialog, kStretchFrom, kStretchTo);
            QTest::mouseClick(dialog.cameraButton(), Qt::LeftButton);
            dialogs::CameraMaskSelector* selector = dialog.selector();
            ASSERT_TRUE(selector->isVisible());
            for (int camera : {1, 2}) {
                QCheckBox* item = selector->item(camera);
                QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
            }
            selector->hide();
            cameraCaption = dialog.cameraButton()->text();
            QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        }));
    EXPECT_EQ(cameraCaption, QStringLiteral("1,2"));
    const std::vector<std::string> started = calls("StartBackup(");
    ASSERT_EQ(started.size(), 1u) << ::testing::PrintToString(control->calls);
    EXPECT_EQ(started[0], velmora::testing::describeCall(
                              "StartBackup", std::int32_t{velmora::vlmBackupTypeStorage},
                              std::string_view(saved.string()), *velmora::toOleDate(kStretchFrom),
                              *velmora::toOleDate(kStretchTo), std::uint32_t{0x3}, false));
    const std::optional<recsim::PlaybackStreamRecord> stream = streamOf("play type 1 " + kStretchNote);
    ASSERT_TRUE(stream.has_value()) << ::testing::PrintToString(notes());
    EXPECT_EQ(stream->mask, 0x3u);
    ASSERT_TRUE(saving.resultLine.has_value());
    EXPECT_EQ(saving.resultLine->toStdString(), windowText("IDS_MSG_COMPLETED"));
    ASSERT_TRUE(std::filesystem::exists(saved));

    int status = 0;
    const std::string before = commandOutput("sha256sum " + quoted(saved), status);
    ASSERT_EQ(status, 0) << before;
    const std::string info = commandOutput(std::string(STRGTOOL_PROGRAM) + " info " + quoted(saved), status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("recorder type: BKUP"), std::string::npos) << info;
    const std::string opened =
        commandOutput(std::string(STRGTOOL_PROGRAM) + " open --read-only --mode 0 " + quoted(saved), status);
    EXPECT_EQ(status, 0) << opened;
    EXPECT_NE(opened.find("validator: valid"), std::string::npos) << opened;
    EXPECT_EQ(commandOutput("sha256sum " + quoted(saved), status), before);
}

TEST_F(FullBackupJourneyTest, EscapeDuringTheBackupAndYesCancelItOnceAndLeaveNoFile) {
    // At real time the minute takes a minute to play: the cancel comes long before its end.
    simulator->setScenario(0, "play-pace=1");
    Torvo2Dlg& dlg = make();
    ASSERT_NO_FATAL_FAILURE(connectForPlayback(dlg));
    const std::filesystem::path saved = folder.path() / "out.mp4";
    files.answer(testing::ScriptedFileChooser::Kind::saveFile, saved.string());
    boxes.answer(MessageAnswer::yes);
    bool closeShownAfterYes = false;
    saving.onOpen = [this, &closeShownAfterYes](dialogs::SavingDialog& dialog) {
        QTest::keyClick(dialog.window(), Qt::Key_Escape);
        closeShownAfterYes = dialog.closeShown() && !dialog.cancelShown();
        // The cancel button is gone: a second Escape asks nothing and posts nothing.
        QTest::keyClick(dialog.window(), Qt::Key_Escape);
        EXPECT_EQ(boxes.shown().size(), 1u);
    };
    ASSERT_NO_FATAL_FAILURE(
        backUp<dialogs::SaveMP4Dialog>(dlg, kBackupKindMp4, [](dialogs::SaveMP4Dialog& dialog) {
            QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
            typeStretch(dialog, kStretchFrom, kStretchTo);
            dialog.cameraList()->setFocus();
            QTest::keyClick(dialog.cameraList(), Qt::Key_Down);
            QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        }));

    EXPECT_TRUE(closeShownAfterYes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, windowText("IDS_CONFIRM_STOP_SAVING"));
    EXPECT_EQ(calls("CancelBackup(").size(), 1u) << ::testing::PrintToString(control->calls);
    ASSERT_TRUE(saving.resultLine.has_value());
    EXPECT_EQ(saving.resultLine->toStdString(),
              windowText(backupResultTexts(velmora::vlmBackupCanceled).resultKey));
    EXPECT_FALSE(std::filesystem::exists(saved));
}

}  // namespace monitor::backup_journey_test
