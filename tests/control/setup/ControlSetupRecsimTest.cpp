// A whole setup session through the control on its Qt view (offscreen) against the recorder
// simulator's setup service on 127.0.0.1: the menu, input, titles, upgrades, export and import.
// The test's thread is the host's UI thread; every wait pumps the control's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/VelmoraCtrl.h"
#include "control/qt/QtControlServices.h"
#include "control/qt/RemoteSetupDialog.h"
#include "control/qt/TitlesDialog.h"
#include "control/qt/VelmoraView.h"
#include "foundation/File.h"
#include "network/protocol/setup/SetupMessages.h"
#include "tests/control/SetupEventLog.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

::testing::Environment* const setupWidgetsEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment<QApplication>(testsupport::Sound::NullDevice));

// Gives an empty vector for a missing file as well as for an empty one, so a caller that cares
// about the difference has to check that the file exists.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the control can read the complete file afterwards. Empty input
// still creates the file, which the import of zero bytes relies on.
void writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Turns each event into one line of text, so a test can wait for or compare a whole event, values
// included, as a single string. The lines collect in the base class's list until a test clears it.
class SetupSink final : public testing::SetupEventLog {
public:
    void SetupConnected(std::string_view siteName, std::string_view address,
                        std::string_view siteID) override {
        fired.push_back("SetupConnected " + std::string(siteName) + " " + std::string(address) + " " +
                        std::string(siteID));
    }
    // Keeps the site, the reason and the error, as in "SetupDisconnected Lobby 14 0"; the address
    // and the site ID are left out of the line.
    void SetupDisconnected(std::string_view siteName, std::string_view, std::string_view, std::int32_t reason,
                           std::int32_t error) override {
        fired.push_back("SetupDisconnected " + std::string(siteName) + " " + std::to_string(reason) + " " +
                        std::to_string(error));
    }
    void ImportReceived(std::int16_t handle) override {
        // Logged before the callback runs, so the event is already in the list if the answer given
        // inside it pumps or fires others.
        SetupEventLog::ImportReceived(handle);
        if (onImport)
            onImport(handle);
    }
    // A host that answers inside the event, as the monitoring program does after its dialog.
    std::function<void(std::int16_t)> onImport;

    // Compares the full line, not a prefix, so a wrong handle or code counts as no event.
    bool has(const std::string& event) const {
        return std::find(fired.begin(), fired.end(), event) != fired.end();
    }
};

// The export sizes are indexed by kind: 150000 bytes for kind 0, 131072 for kind 1, and one byte
// past the control's limit for kind 2. The screen size must match the canvas the menu test
// expects.
recsim::SetupOptions tiledOptions() {
    recsim::SetupOptions options;
    options.tiles =
        recsim::loadScreenTiles(std::string(TORVO_FIXTURES_DIR) + "/setup-tiles.pngs", 160, 120, 4);
    options.width = 640;
    options.height = 480;
    // Kind 2 (code 103) is the export a recorder could make too large.
    options.exportSizes = {150'000, 131'072, static_cast<std::uint32_t>(ExportFile::kLargestExport + 1)};
    return options;
}

RemoteSetupDialog* setupDialogOf(QWidget& view) {
    for (auto* child : view.findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<RemoteSetupDialog*>(child))
            return found;
    }
    return nullptr;
}

// Runs the recorder simulator and the control in one process, joined by a real loopback
// connection. Tests cause something on one side, with trigger or a call on the control, and then
// pump until the other side's log or event list shows the result. Most begin with connect(), which
// fills in the dialog and handle that the other helpers use.
class ControlSetupRecsim : public ::testing::Test {
protected:
    void SetUp() override {
        recsim::SimulatorOptions options;
        // The simulator gets its services from the recorder's factory, which ties the recorder's
        // log, switches and triggers to the sessions it serves.
        options.services = recorder.factory();
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        VelmoraHostEnv env;
        env.width = 800;
        env.height = 600;
        auto services = std::make_unique<QtControlServices>(env);
        view = &services->qtView();
        control = std::make_unique<VelmoraCtrl>(std::move(services));
        view->setControl(control.get());
        view->show();
        // Advised before Init, so no event can come before the sink is in place.
        control->advise(&events);
        ASSERT_TRUE(control->Init(2));
    }
    void TearDown() override {
        // Switches off a flood or a forced result first, so the session is closed against a
        // recorder that behaves normally again.
        recorder.setSwitches({});
        if (control)
            control->Cleanup();
        // The control goes before the simulator, so its connection ends while the other side still
        // runs. The view and dialog pointers must not be used from here on.
        control.reset();
        simulator.reset();
        // Some registered paths were never created or are already gone; remove just fails on those
        // and the result is ignored.
        for (const std::string& path : _paths)
            std::remove(path.c_str());
    }

    // Pumps the control's loop until the condition holds (false after the hang guard).
    bool pump(const std::function<bool()>& condition) {
        return control->pumpUntil(condition,
                                  static_cast<std::uint32_t>(network::testing::hangGuard(30s).count()));
    }
    // Counts lines since the last clearLog and accepts more than asked for. Tests therefore clear
    // the log first and compare the exact lines afterwards.
    bool pumpForLog(std::string_view prefix, std::size_t count = 1) {
        return pump([&] { return recorder.logLines(prefix).size() >= count; });
    }
    // An event that is already in the list ends the wait at once, so a test that expects the same
    // event twice has to clear the list in between.
    bool pumpForEvent(const std::string& event) {
        return pump([&] { return events.has(event); });
    }
    // Connects and waits for the menu: every tile drawn and the dialog shown.
    void connect() {
        // The control takes the port as a signed 16-bit number. A port above 32767 goes in
        // negative with the same bits, for example 40000 as -25536.
        control->ConnectSetup("Lobby", "127.0.0.1", static_cast<std::int16_t>(simulator->setupPort(0)),
                              std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                              "6f1c2a3e-0b4d-4c5e-8f90-1a2b3c4d5e6f");
        ASSERT_TRUE(pumpForEvent("SetupConnected Lobby 127.0.0.1 6f1c2a3e-0b4d-4c5e-8f90-1a2b3c4d5e6f"))
            << ::testing::PrintToString(events.fired) << " " << control->setupTable().getHandle();
        dialog = setupDialogOf(*view);
        ASSERT_NE(dialog, nullptr);
        // The tile count tells what the recorder sent and the visible dialog tells that drawing
        // has begun; neither alone would mean that the menu is up.
        ASSERT_TRUE(pump(
            [&] { return recorder.tilesSent() >= recorder.options().tiles.size() && dialog->isVisible(); }));
        handle = static_cast<std::int16_t>(control->setupTable().getHandle());
    }
    // A key through the dialog, and the wait until the recorder read it: every packet the
    // control sent before it has been read by then.
    void sendMarker() {
        // Counted before the key is sent, so earlier input isn't taken for the marker: with two
        // lines in the log, the wait is for the third. Tests use this to show that something was
        // not sent, which can't be waited for directly.
        const std::size_t inputs = recorder.logLines("input").size();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        ASSERT_TRUE(pumpForLog("input", inputs + 1));
    }
    // Registers the file for removal in TearDown, whether or not it ever gets created. The process
    // number keeps test programs running side by side off each other's files.
    std::string path(const std::string& name) {
        _paths.push_back(::testing::TempDir() + "ctlsetup_" + std::to_string(::getpid()) + "_" + name);
        return _paths.back();
    }
    // A package made by mkupgrade.
    std::string package(std::size_t size, const char* code = nullptr) {
        // Size and code are both part of the name, so two packages in one test, such as 100 bytes
        // with and without a code, don't overwrite each other.
        const std::string out = path("pkg" + std::to_string(size) + (code != nullptr ? code : "") + ".bin");
        std::string command = std::string(MKUPGRADE_PROGRAM) + " --size " + std::to_string(size);
        // Without a code the program's default stands, which the upgrade tests pair with
        // RECSIM-FW.
        if (code != nullptr)
            command += std::string(" --code ") + code;
        command += " " + out + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // Declared before the simulator and so destroyed after it, since the simulator's services come
    // from this object's factory.
    recsim::SetupRecorder recorder{tiledOptions()};
    std::unique_ptr<recsim::Simulator> simulator;
    // Borrowed from the services the control holds; it is valid until the control is reset.
    VelmoraView* view = nullptr;
    std::unique_ptr<VelmoraCtrl> control;
    SetupSink events;
    RemoteSetupDialog* dialog = nullptr;
    // Stays -1, the table's value for no session, until connect() stores the real handle.
    std::int16_t handle = -1;

private:
    std::vector<std::string> _paths;
};

TEST_F(ControlSetupRecsim, TheMenuShowsAsTheRecorderDrewIt) {
    connect();
    EXPECT_EQ(dialog->canvasSize(), QSize(640, 480));
    // Centred over the 800 x 600 view, in its coordinates.
    EXPECT_EQ(dialog->geometry(), QRect(80, 60, 640, 480));
    QImage expected(640, 480, QImage::Format_ARGB32);
    // Anything the tiles don't cover must still show the key colour, so the expected picture
    // starts filled with it.
    expected.fill(RemoteSetupDialog::defaultKeyColour);
    {
        // The block ends the painter before the image is compared, as an image should not be read
        // while it is still being painted on.
        QPainter painter(&expected);
        for (const recsim::ScreenTile& tile : recorder.options().tiles) {
            QImage piece;
            ASSERT_TRUE(piece.loadFromData(tile.png.data(), static_cast<int>(tile.png.size())));
            painter.drawImage(static_cast<int>(tile.x), static_cast<int>(tile.y), piece);
        }
    }
    // Sent is not yet drawn: the last tiles may still be on their way through the loop.
    const auto canvas = [&] {
        // QImage's comparison also looks at the pixel format, so the canvas is cropped and
        // converted to the format of the expected picture.
        return dialog->canvas().copy(0, 0, 640, 480).convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_TRUE(pump([&] { return canvas() == expected; }));
}

TEST_F(ControlSetupRecsim, KeysAndAClickReachTheRecorder) {
    connect();
    // Drops what connecting logged, so the comparison below sees just this test's input.
    recorder.clearLog();
    const auto key = [&](QEvent::Type type, int qtKey, const QString& text) {
        QKeyEvent event(type, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(dialog, &event);
    };
    // As in a real Qt event, the left button is among the held buttons on a press and no longer on
    // a release.
    const auto click = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(dialog->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &event);
    };
    key(QEvent::KeyPress, Qt::Key_Left, QString());
    key(QEvent::KeyRelease, Qt::Key_Left, QString());
    key(QEvent::KeyPress, Qt::Key_1, QStringLiteral("1"));
    key(QEvent::KeyRelease, Qt::Key_1, QString());
    key(QEvent::KeyRelease, Qt::Key_Return, QString());
    click(QEvent::MouseButtonPress, QPoint(10, 20));
    click(QEvent::MouseButtonRelease, QPoint(10, 20));
    ASSERT_TRUE(pumpForLog("input", 7));
    // The digit travels as a character, with code 0 and char 49, the ASCII value of 1, while Left
    // travels as code 7 without a character. Return is given a release alone, yet code 9 is
    // expected with both actions. The whole list is compared, so order and extra lines count too.
    const std::vector<std::string> expected = {
        "input key action=0 code=7 char=0",        "input key action=1 code=7 char=0",
        "input key action=0 code=0 char=49",       "input key action=0 code=9 char=0",
        "input key action=1 code=9 char=0",        "input mouse action=2 button=1 x=10 y=20",
        "input mouse action=3 button=1 x=10 y=20",
    };
    EXPECT_EQ(recorder.logLines("input"), expected);
}

// The titles dialog is modal: a timer stands for its user.
class TitlesUser {
public:
    explicit TitlesUser(std::function<void(TitlesDialog&)> act) : _act(std::move(act)) {
        // The dialog's own loop keeps timers running while it blocks its caller, so the polling
        // started before the dialog opens finds it from within. The lambda holds this object's
        // address, so the object must stay where it was made.
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* titles = dynamic_cast<TitlesDialog*>(widget);
                if (titles != nullptr && titles->isVisible()) {
                    // Stopped before acting, so the timer can't fire again and act twice if the
                    // action runs a loop. One object therefore serves one dialog.
                    _timer.stop();
                    ++shown;
                    _act(*titles);
                    // Leaves at once, because the action may have closed the dialog and the widget
                    // list was taken before that.
                    return;
                }
            }
        });
        _timer.start(5);
    }
    int shown = 0;

private:
    std::function<void(TitlesDialog&)> _act;
    QTimer _timer;
};

TEST_F(ControlSetupRecsim, TitlesRoundTripCutAtACharacterBoundary) {
    connect();
    std::vector<std::string> seen;
    // Sixteen three-byte characters: 48 bytes, of which ten characters fit 32.
    const QString title = QString(16, QChar(0x65E5));
    // Must exist before the trigger, since the pump that opens the modal dialog doesn't return
    // until somebody closes it.
    TitlesUser user([&](TitlesDialog& titles) {
        for (int i = 0; i < 16; ++i)
            seen.push_back(titles.edit(i).text().toStdString());
        titles.edit(0).setText(title);
        titles.okButton().click();
    });
    ASSERT_EQ(recorder.trigger('T'), 1);
    ASSERT_TRUE(pumpForLog("782"));
    ASSERT_EQ(seen.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], "CAM " + std::to_string(i + 1));
    // Ten characters take 30 bytes and an eleventh would need 33. Cutting at 32 would leave two
    // bytes of a broken character, so the stored title ends at 30.
    const std::string stored = QString(10, QChar(0x65E5)).toStdString();
    EXPECT_EQ(recorder.titles().names[0], stored);
    EXPECT_EQ(recorder.titles().names[1], "CAM 2");
}

TEST_F(ControlSetupRecsim, CancelledTitlesSendNothing) {
    connect();
    TitlesUser user([](TitlesDialog& titles) { titles.cancelButton().click(); });
    ASSERT_EQ(recorder.trigger('T'), 1);
    // Waits until the dialog was really shown and cancelled; otherwise the marker could overtake
    // it and the empty log would prove nothing.
    ASSERT_TRUE(pump([&] { return user.shown == 1; }));
    sendMarker();
    EXPECT_TRUE(recorder.logLines("782").empty());
    EXPECT_EQ(recorder.titles().names[0], "CAM 1");
}

TEST_F(ControlSetupRecsim, PackagesGoOutInTheirChunksAndComplete) {
    connect();
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(pumpForEvent("UpgradeReadyReceived RECSIM-FW 16 1"));
    struct Case {
        std::size_t size;
        std::vector<std::string> lines;
    };
    // Packages go out in chunks of 65536 bytes, numbered from 0. A size of 131072 fills two
    // exactly, with no empty third, and 200000 leaves 200000 - 3 * 65536 = 3392 for chunk 3. The
    // closing line names the last index and the total.
    const Case cases[] = {
        {100, {"778 info=16 size=100", "779 index=0 size=100", "780 last=0 total=100"}},
        {131'072,
         {"778 info=16 size=131072", "779 index=0 size=65536", "779 index=1 size=65536",
          "780 last=1 total=131072"}},
        {200'000,
         {"778 info=16 size=200000", "779 index=0 size=65536", "779 index=1 size=65536",
          "779 index=2 size=65536", "779 index=3 size=3392", "780 last=3 total=200000"}},
    };
    for (const Case& c : cases) {
        const std::string file = package(c.size);
        recorder.clearLog();
        // Without this the UpgradeCompleted of the round before would end the next wait at once.
        events.fired.clear();
        control->Upgrade(file, "RECSIM-FW", 16, true);
        ASSERT_TRUE(pumpForEvent("UpgradeCompleted")) << c.size;
        std::vector<std::string> lines;
        // Picks out the header, chunk and end lines in the order they arrived, so their sequence
        // is checked as well as their content.
        for (const std::string& line : recorder.log()) {
            if (line.starts_with("778") || line.starts_with("779") || line.starts_with("780"))
                lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines) << c.size;
        EXPECT_EQ(recorder.logLines("781"), std::vector<std::string>{"781 code=0 extra=0"}) << c.size;
    }
}

TEST_F(ControlSetupRecsim, AWrongCodeSendsNothingAndARecorderFailureIsReported) {
    connect();
    recorder.clearLog();
    control->Upgrade(package(100, "OTHER-FW"), "RECSIM-FW", 16, true);
    // Checked without pumping: the code mismatch is reported inside the Upgrade call itself.
    EXPECT_EQ(events.fired.back(), "UpgradeFailed 1 0");
    sendMarker();
    EXPECT_TRUE(recorder.logLines("778").empty());
    // Counted again after the marker's pumping, which would have let a second report through.
    EXPECT_EQ(std::count(events.fired.begin(), events.fired.end(), "UpgradeFailed 1 0"), 1);

    recsim::SetupSwitches switches;
    // The recorder answers this result whatever it receives, and both numbers must come back
    // unchanged in the event.
    switches.forcedResult = std::make_pair(6u, 7u);
    recorder.setSwitches(switches);
    control->Upgrade(package(100), "RECSIM-FW", 16, true);
    EXPECT_TRUE(pumpForEvent("UpgradeFailed 6 7"));
}

TEST_F(ControlSetupRecsim, ExportsAreWrittenAsTheRecorderSentThem) {
    connect();
    struct Case {
        char trigger;
        const char* event;
        int kind;
    };
    // Trigger E stands for kind 0 and C for kind 1. The kind is the last number in the event and
    // also selects the content the file is compared with.
    for (const Case c : {Case{'E', "ExportReceived ", 0}, Case{'C', "ExportReceived ", 1}}) {
        const std::string file = path(std::string("export") + c.trigger + ".cfg");
        recorder.clearLog();
        ASSERT_EQ(recorder.trigger(c.trigger), 1);
        ASSERT_TRUE(pumpForEvent(c.event + std::to_string(handle) + " " + std::to_string(c.kind)));
        control->SetupExport(handle, true, file);
        ASSERT_TRUE(pumpForLog("1027 feedback="));
        EXPECT_EQ(recorder.logLines("1027"), std::vector<std::string>{"1027 feedback=0"});
        // Read after the recorder has the feedback, so the comparison relies on the control having
        // finished the file before it reports success.
        EXPECT_EQ(readAll(file), recorder.exportContent(c.kind)) << c.trigger;
    }

    // Declined: the recorder hears 3 and the path is not touched.
    const std::string declined = path("declined.cfg");
    recorder.clearLog();
    control->SetupExport(handle, false, declined);
    ASSERT_TRUE(pumpForLog("1027 feedback="));
    EXPECT_EQ(recorder.logLines("1027"), std::vector<std::string>{"1027 feedback=3"});
    EXPECT_FALSE(foundation::File::exists(declined.c_str()));
}

// A code the control does not know (104) still makes the file the host chose, and asks nothing.
TEST_F(ControlSetupRecsim, AnUnknownExportCodeAsksForNothing) {
    connect();
    // The notice is built by hand with the code in lParam and passed straight to the control's
    // message route, so the recorder takes no part in raising it.
    platform::UiMessage notice;
    notice.id = network::kSetupStatus;
    notice.wParam = handle;
    notice.lParam = 104;
    control->handleMessage(notice);
    EXPECT_EQ(control->lastExportCode(), 104);
    const std::string file = path("unknown.cfg");
    recorder.clearLog();
    control->SetupExport(handle, true, file);
    // Had the control asked for an export, that request would have been read before the marker, so
    // the empty log below is conclusive.
    sendMarker();
    EXPECT_TRUE(recorder.logLines("1024").empty());
    EXPECT_TRUE(foundation::File::exists(file.c_str()));
}

TEST_F(ControlSetupRecsim, AnExportPastTheBoundLeavesNoFile) {
    connect();
    const std::string file = path("large.cfg");
    recorder.clearLog();
    ASSERT_EQ(recorder.trigger('X'), 1);
    // Code 103 raises no ExportReceived event, so the wait looks at the code the control keeps.
    ASSERT_TRUE(pump([&] { return control->lastExportCode() == 103; }));
    control->SetupExport(handle, true, file);
    ASSERT_TRUE(pumpForLog("1027 feedback="));
    EXPECT_EQ(recorder.logLines("1027"), std::vector<std::string>{"1027 feedback=1"});
    EXPECT_FALSE(foundation::File::exists(file.c_str()));
    // The rest of the export is dropped and the session goes on.
    ASSERT_TRUE(pumpForLog("1024 kind=2"));
    ASSERT_EQ(recorder.trigger('E'), 1);
    EXPECT_TRUE(pumpForEvent("ExportReceived " + std::to_string(handle) + " 0"));
    // Still the single refusal from above: the dropped remainder causes no second feedback.
    EXPECT_EQ(recorder.logLines("1027").size(), 1u);
}

TEST_F(ControlSetupRecsim, ImportsArriveWhole) {
    connect();
    // The sizes are nothing at all, 262144 bytes, a length that is no multiple of that, and
    // exactly twice it, so empty, even and uneven transfers are covered.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{262'144}, std::size_t{300'000}, std::size_t{524'288}}) {
        Bytes content(size);
        // The sum is shifted and cut to its low eight bits, which gives a varied pattern instead
        // of a constant fill. For size 300000 the first byte is 300000 >> 3 = 37500, which becomes
        // 124.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<std::uint8_t>((i * 131 + size) >> 3);
        const std::string file = path("import" + std::to_string(size) + ".cfg");
        writeAll(file, content);
        recorder.clearLog();
        events.fired.clear();
        ASSERT_EQ(recorder.trigger('I'), 1);
        ASSERT_TRUE(pumpForEvent("ImportReceived " + std::to_string(handle)));
        control->SetupImport(handle, true, file);
        ASSERT_TRUE(pumpForLog("import complete")) << size;
        EXPECT_EQ(recorder.logLines("import complete"),
                  std::vector<std::string>{"import complete feedback=0"});
        EXPECT_EQ(recorder.importedBytes(), content) << size;
    }
    recorder.clearLog();
    // The file is never written; a declined import answers 3 without needing it.
    control->SetupImport(handle, false, path("never-read.cfg"));
    ASSERT_TRUE(pumpForLog("1027 feedback="));
    EXPECT_EQ(recorder.logLines("1027"), std::vector<std::string>{"1027 feedback=3"});
}

TEST_F(ControlSetupRecsim, AnImportAnsweredInsideItsEventArrivesWhole) {
    connect();
    // Two mebibytes and five bytes, 2097157 in all, so the transfer is long and ends on an odd
    // length.
    Bytes content(2 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 29 >> 2);
    const std::string file = path("inside.cfg");
    writeAll(file, content);
    // The answer is given while the control is still firing the event, so SetupImport is entered
    // from inside the control's own call.
    events.onImport = [&](std::int16_t id) { control->SetupImport(id, true, file); };
    recorder.clearLog();
    ASSERT_EQ(recorder.trigger('I'), 1);
    ASSERT_TRUE(pumpForLog("import complete"));
    EXPECT_EQ(recorder.logLines("import complete"), std::vector<std::string>{"import complete feedback=0"});
    EXPECT_EQ(recorder.importedBytes(), content);
}

TEST_F(ControlSetupRecsim, AUserDisconnectHidesTheMenu) {
    connect();
    // Asks the call to wait for the close, with 0 for no time limit.
    EXPECT_TRUE(control->DisconnectSetup(true, 0));
    ASSERT_TRUE(pumpForEvent("SetupDisconnected Lobby 14 0"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(control->setupTable().getHandle(), -1);
}

// Cleanup while the dispatcher waits in a sent screen image: the loop is closed for sends
// first, so the dispatcher is let go and Cleanup returns. The flood paces its tiles (1 ms) or
// sends them as fast as the connection takes them (0), which keeps the sockets' buffers full.
class CleanupDuringAFlood : public ControlSetupRecsim, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EveryMs, CleanupDuringAFlood, ::testing::Values(1, 0));

TEST_P(CleanupDuringAFlood, CleanupReturnsDuringAnImageFlood) {
    // Set before connecting, so the flood applies to the session from its start.
    recsim::SetupSwitches switches;
    switches.floodEveryMs = GetParam();
    recorder.setSwitches(switches);
    connect();
    // Fifty more tiles after the menu is up show that the flood is running when Cleanup is called,
    // not just the first screen being sent.
    const std::uint64_t before = recorder.tilesSent();
    ASSERT_TRUE(pump([&] { return recorder.tilesSent() >= before + 50; }));

    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    // Cleanup blocks this thread, so a hang has to be noticed from another one. It aborts the
    // program, because a thread that is stuck can't be made to return and fail the test.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and also a Cleanup that finishes before the
        // watchdog starts waiting, when the notification would be missed.
        if (!done.wait_for(lock, network::testing::hangGuard(60s), [&] { return returned; })) {
            std::fprintf(stderr, "Cleanup did not return during the image flood\n");
            std::abort();
        }
    });
    control->Cleanup();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    done.notify_one();
    // Joined before the mutex, condition and flag it uses go out of scope.
    watchdog.join();
    EXPECT_FALSE(control->initialized());
}

}  // namespace
}  // namespace velmora
