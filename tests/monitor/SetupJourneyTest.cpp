// The monitoring program in a remote setup session with the simulator: the real main window
// offscreen over the kit, the real screen control of libvelmora.so, scripted file dialogs and
// message boxes, and the recorder simulator's setup service in this process on 127.0.0.1. The
// operator's ways out (Escape, the menu entry again) close the recorder's session and leave the
// screen as it was before; the recorder's own screen starts an export, an import and two
// upgrades; the window answers each with the operator's file, an accepted upgrade is said, a
// refused package is said and keeps the session, a failed upgrade is said and ends it; a recorder that never
// sends its screen is given up after the control's bound, with the reason said. Every wait is on an event;
// the hang guard only bounds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/LanguageIdentifier.h"
#include "app/Site.h"
#include "app/StringTable.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/SetupAnswers.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/PassThroughVelmora.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tests/support/monitor/WindowSeams.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace monitor::setup_journey_test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Kind = testing::ScriptedFileChooser::Kind;

const std::filesystem::path kJourneyKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

bool serveUntil(const std::function<bool()>& condition) {
    return testing::serveUntil(condition, 60s);
}

void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

// The simulator's menu in PNG tiles, as a recorder sends its screen.
recsim::SetupOptions tiledScreen() {
    recsim::SetupOptions options;
    options.tiles =
        recsim::loadScreenTiles(std::string(TORVO_FIXTURES_DIR) + "/setup-tiles.pngs", 160, 120, 4);
    return options;
}

// The calls one to a line, for a failure's message.
std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls) {
        text += call + "\n";
    }
    return text;
}

// Pixels of two grabs of one size that differ.
int differingPixels(const QImage& one, const QImage& other) {
    if (one.size() != other.size()) {
        return one.width() * one.height();
    }
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            differing += one.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
        }
    }
    return differing;
}

class SetupJourneyTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    SetupJourneyTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {
        setenv("ALSOFT_DRIVERS", "null", 1);
        recsim::SimulatorOptions options;
        options.services = recorder.factory();
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
    }
    ~SetupJourneyTest() override {
        recorder.setSwitches({});
        window.reset();
        simulator.reset();
    }

    Torvo2Dlg& make() {
        testing::parseAdministratorLogin(commandLine, folder.path());
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->makeControl = [this](velmora::VelmoraHostEnv& env) -> velmora::IVelmora* {
            velmora::IVelmora* made = VelmoraCreateControl(&env);
            if (made == nullptr) {
                return nullptr;
            }
            control = new velmora::testing::PassThroughVelmora(*made);
            return control;
        };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(0ms));
        return *window;
    }

    // The connection page's remote setup of a stored site with the recorder's login; another
    // simulator's recorder when given.
    void connectForSetup(Torvo2Dlg& dlg, recsim::Simulator* other = nullptr) {
        recsim::Simulator& sim = other != nullptr ? *other : *simulator;
        app::ConnectionSiteItem item;
        item._site.setName("Sim");
        item._site.setAddress("127.0.0.1");
        item._site.setPorts(sim.port(0, recsim::PortKind::kLive), sim.port(0, recsim::PortKind::kPlayback),
                            sim.setupPort(0));
        item._site.setAccount(std::string(recsim::kDefaultUser).c_str(),
                              std::string(recsim::kDefaultPassword).c_str(), true);
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::remoteSetup), nullptr};
        dlg.handleMessage(request);
    }
    bool logged(std::string_view prefix, std::size_t count = 1) {
        return serveUntil([&] { return recorder.logLines(prefix).size() >= count; });
    }
    bool remoteSetupOffered() const {
        const app::PopupMenuItem* item = window->setupMenu()->getItem(1, true);
        return item != nullptr && (item->flags & app::PopupMenuItem::disabled) == 0;
    }
    // Chooses the setup menu's entry once the next command opened the menu.
    void chooseSetupEntry(int index) {
        QTimer::singleShot(0, window.get(), [this, index] {
            app::PopupMenu* menu = window->setupMenu();
            QWidget* shown = menu->window();
            ASSERT_NE(shown, nullptr);
            QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, {},
                              menu->getItem(index, true)->rect.center());
            shown->hide();
        });
    }
    std::vector<std::string> calls(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : control->calls) {
            if (call.starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }
    // A package made by mkupgrade for the simulator's code.
    std::filesystem::path package(std::size_t size) {
        const std::filesystem::path out = folder.path() / ("package" + std::to_string(size) + ".pkg");
        const std::string command = std::string(MKUPGRADE_PROGRAM) + " --size " + std::to_string(size) +
                                    " '" + out.string() + "' >/dev/null";
        EXPECT_EQ(run(command), 0) << command;
        return out;
    }

    app::testing::FakeTimers timers;
    recsim::SetupRecorder recorder{tiledScreen()};
    std::unique_ptr<recsim::Simulator> simulator;
    testing::AppFolder folder{kJourneyKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    velmora::testing::PassThroughVelmora* control = nullptr;  // the window's, released by it
};

TEST_F(SetupJourneyTest, EscapeAndTheMenuEntryAgainCloseTheRecordersSessionAndTakeItsScreenAway) {
    Torvo2Dlg& dlg = make();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ASSERT_NE(dlg.controlView(), nullptr);
    QImage before;
    ASSERT_TRUE(serveUntil([&] {
        before = dlg.controlView()->grab().toImage();
        return !before.isNull();
    }));
    struct Way {
        const char* name;
        std::function<void()> take;
    };
    const std::vector<Way> ways{
        {"Escape",
         [&] {
             QWidget* focus = QApplication::focusWidget();
             QTest::keyClick(focus != nullptr ? focus : dlg.controlView(), Qt::Key_Escape);
         }},
        {"the menu entry again",
         [&] {
             chooseSetupEntry(1);
             dlg.onCommand(commandId(Command::setup));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        recorder.clearLog();
        const std::uint64_t tiles = recorder.tilesSent();
        connectForSetup(dlg);
        ASSERT_TRUE(logged("login")) << ::testing::PrintToString(recorder.log());
        // The recorder's menu over the view: every tile sent, and drawn.
        const std::uint64_t all = recorder.options().tiles.size();
        ASSERT_TRUE(serveUntil([&] {
            return recorder.tilesSent() >= tiles + all &&
                   differingPixels(before, dlg.controlView()->grab().toImage()) > 160 * 120;
        })) << recorder.tilesSent();
        ASSERT_TRUE(dlg.remoteSetupOpen()) << joined(control->calls);
        way.take();
        EXPECT_FALSE(dlg.remoteSetupOpen());
        // Closed on the recorder: no logged-in connection is left for its triggers.
        EXPECT_TRUE(serveUntil([this] { return recorder.trigger('T') == 0; }));
        QImage after;
        EXPECT_TRUE(serveUntil([&] {
            after = dlg.controlView()->grab().toImage();
            return differingPixels(before, after) == 0;
        })) << differingPixels(before, after)
            << " pixels still differ";
    }
    // The operator's own ends are not announced; the system log holds each session's begin and
    // end, read back by the sqlite3 shell.
    EXPECT_TRUE(calls("ShowMessage").empty()) << ::testing::PrintToString(calls("ShowMessage"));
    EXPECT_TRUE(boxes.shown().empty());
    const std::string trail = "SELECT level || '|' || type FROM log WHERE type IN (10, 11) ORDER BY id;";
    EXPECT_EQ(run(std::string(TORVO_SQLITE3_SHELL) + " '" + (folder.path() / "system.log").string() + "' \"" +
                  trail + "\" > '" + (folder.path() / "trail.txt").string() + "'"),
              0);
    const Bytes rows = readAll(folder.path() / "trail.txt");
    EXPECT_EQ(std::string(rows.begin(), rows.end()), "3|10\n3|11\n3|10\n3|11\n");
}

// The control's bound passes in real time here (the control's own test passes it on a fake):
// a recorder that logs in and never sends its screen ends with the reason on the screen.
TEST_F(SetupJourneyTest, ARecorderThatNeverSendsItsScreenIsGivenUpWithTheReason) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    recsim::SetupRecorder silent;
    recsim::SimulatorOptions options;
    options.services = silent.factory();
    recsim::Simulator quiet(std::move(options));
    quiet.start();
    Torvo2Dlg& dlg = make();
    connectForSetup(dlg, &quiet);
    ASSERT_TRUE(serveUntil([&] { return !silent.logLines("login").empty(); }));
    const auto loggedIn = std::chrono::steady_clock::now();
    const std::string said = "Sim: " + app::LanguageIdentifier::getInstance().getStringTable().getString(
                                           "IDS_REMOTE_SITE_NO_RESPONSE");
    const std::string shown = "ShowMessage(\"" + said + "\", 3500)";
    ASSERT_TRUE(serveUntil([&] { return !calls("ShowMessage").empty(); })) << joined(control->calls);
    EXPECT_EQ(calls("ShowMessage"), std::vector<std::string>{shown});
    EXPECT_GE(std::chrono::steady_clock::now() - loggedIn, 9s);
    EXPECT_FALSE(dlg.remoteSetupOpen());
    EXPECT_TRUE(serveUntil([&] { return silent.trigger('T') == 0; }));
}

TEST_F(SetupJourneyTest, ExportImportAndUpgradeGoThroughTheOperatorsFilesAndARefusedPackageKeepsTheSession) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    Torvo2Dlg& dlg = make();
    connectForSetup(dlg);
    ASSERT_TRUE(logged("login")) << ::testing::PrintToString(recorder.log());
    EXPECT_TRUE(remoteSetupOffered());
    EXPECT_TRUE(dlg.remoteSetupOpen());

    // The recorder's export of kind 0: saved where the operator chose, byte for byte.
    const std::filesystem::path exported = folder.path() / "exported.cfg";
    files.answer(Kind::saveFile, exported.string());
    ASSERT_EQ(recorder.trigger('E'), 1);
    ASSERT_TRUE(logged("1027 feedback="));
    EXPECT_EQ(recorder.logLines("1027"), std::vector<std::string>{"1027 feedback=0"});
    const std::filesystem::path sent = folder.path() / "recorder-sent.cfg";
    writeAll(sent, recorder.exportContent(0));
    EXPECT_EQ(run("cmp -s '" + sent.string() + "' '" + exported.string() + "'"), 0);
    ASSERT_FALSE(files.asked().empty());
    EXPECT_EQ(files.asked().back().kind, Kind::saveFile);

    // An import: the chosen file's bytes reach the recorder whole.
    Bytes content(300'000);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>((i * 131) >> 3);
    }
    const std::filesystem::path imported = folder.path() / "import.cfg";
    writeAll(imported, content);
    files.answer(Kind::openFile, imported.string());
    ASSERT_EQ(recorder.trigger('I'), 1);
    ASSERT_TRUE(logged("import complete")) << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(recorder.logLines("import complete"), std::vector<std::string>{"import complete feedback=0"});
    EXPECT_EQ(recorder.importedBytes(), content);

    // An upgrade: the package the operator chose goes out with the recorder's own values.
    const std::filesystem::path upgrade = package(100'000);
    files.answer(Kind::openFile, upgrade.string());
    boxes.answer(MessageAnswer::ok);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(logged("781 code=")) << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(recorder.logLines("778"), std::vector<std::string>{"778 info=16 size=100000"});
    EXPECT_EQ(recorder.logLines("781"), std::vector<std::string>{"781 code=0 extra=0"});
    const app::StringTable& texts = app::LanguageIdentifier::getInstance().getStringTable();
    // The recorder's acceptance is said.
    ASSERT_TRUE(serveUntil([this] { return !boxes.shown().empty(); }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown().back().icon, MessageIcon::information);
    EXPECT_EQ(boxes.shown().back().text, upgradeCompletedText(texts));
    EXPECT_TRUE(window->remoteSetupOpen());

    // A package made for another recorder: refused with the reason, and the session stays for
    // the right one.
    const std::filesystem::path wrong = folder.path() / "wrong.pkg";
    ASSERT_EQ(run(std::string(MKUPGRADE_PROGRAM) + " --code OTHER-FW --size 1000 '" + wrong.string() +
                  "' >/dev/null"),
              0);
    recorder.clearLog();
    files.answer(Kind::openFile, wrong.string());
    boxes.answer(MessageAnswer::ok);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(serveUntil([this] { return boxes.shown().size() == 2; }))
        << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(boxes.shown().back().icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown().back().text, upgradeFailureText(velmora::vlmUpgradeInvalidPackage, texts));
    EXPECT_TRUE(recorder.logLines("778").empty()) << "nothing of a refused package is sent";
    EXPECT_TRUE(window->remoteSetupOpen());
    // The right package then goes through in the same session: the recorder still has it
    // logged in.
    files.answer(Kind::openFile, upgrade.string());
    boxes.answer(MessageAnswer::ok);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(serveUntil([this] { return boxes.shown().size() == 3; }))
        << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(recorder.logLines("781"), std::vector<std::string>{"781 code=0 extra=0"});
    EXPECT_EQ(boxes.shown().back().text, upgradeCompletedText(texts));

    // A recorder that fails the upgrade: the reason in an error box, and the session closed.
    recsim::SetupSwitches switches;
    switches.forcedResult = std::make_pair(6u, 7u);
    recorder.setSwitches(switches);
    files.answer(Kind::openFile, upgrade.string());
    boxes.answer(MessageAnswer::ok);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(serveUntil([this] { return boxes.shown().size() == 4; }))
        << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(boxes.shown().back().icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown().back().text, upgradeFailureText(6, texts));
    ASSERT_TRUE(serveUntil([this] { return !window->remoteSetupOpen(); }));
    EXPECT_TRUE(remoteSetupOffered());
    EXPECT_TRUE(serveUntil([this] { return recorder.trigger('T') == 0; }));
    // The user's own disconnection is not announced.
    EXPECT_EQ(boxes.shown().size(), 4u);
    EXPECT_EQ(files.unanswered(), 0u);
}

}  // namespace monitor::setup_journey_test
