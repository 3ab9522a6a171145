// The monitoring program in a remote setup session with the simulator: the real main window
// offscreen over the kit, the real screen control of libvelmora.so, scripted file dialogs and
// message boxes, and the recorder simulator's setup service in this process on 127.0.0.1. The
// recorder's own screen starts an export, an import and two upgrades; the window answers each
// with the operator's file, and a failed upgrade is said and ends the session. Every wait is on
// an event; the hang guard only bounds them.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "app/ui/PopupMenu.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainMessages.h"
#include "monitor/SetupAnswers.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/AppFolder.h"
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
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(0ms));
        return *window;
    }

    // The connection page's remote setup of a stored site with the recorder's login.
    void connectForSetup(Torvo2Dlg& dlg) {
        app::ConnectionSiteItem item;
        item._site.setName("Sim");
        item._site.setAddress("127.0.0.1");
        item._site.setPorts(simulator->port(0, recsim::PortKind::kLive),
                            simulator->port(0, recsim::PortKind::kPlayback), simulator->setupPort(0));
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
    // A package made by mkupgrade for the simulator's code.
    std::filesystem::path package(std::size_t size) {
        const std::filesystem::path out = folder.path() / ("package" + std::to_string(size) + ".pkg");
        const std::string command = std::string(MKUPGRADE_PROGRAM) + " --size " + std::to_string(size) +
                                    " '" + out.string() + "' >/dev/null";
        EXPECT_EQ(run(command), 0) << command;
        return out;
    }

    app::testing::FakeTimers timers;
    recsim::SetupRecorder recorder;
    std::unique_ptr<recsim::Simulator> simulator;
    testing::AppFolder folder{kJourneyKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
};

TEST_F(SetupJourneyTest, ExportImportAndUpgradeGoThroughTheOperatorsFilesAndAFailedUpgradeEndsTheSession) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    Torvo2Dlg& dlg = make();
    connectForSetup(dlg);
    ASSERT_TRUE(logged("login")) << ::testing::PrintToString(recorder.log());
    EXPECT_FALSE(remoteSetupOffered());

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
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(logged("781 code=")) << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(recorder.logLines("778"), std::vector<std::string>{"778 info=16 size=100000"});
    EXPECT_EQ(recorder.logLines("781"), std::vector<std::string>{"781 code=0 extra=0"});
    EXPECT_TRUE(boxes.shown().empty());

    // A recorder that fails the upgrade: the reason in an error box, and the session closed.
    recsim::SetupSwitches switches;
    switches.forcedResult = std::make_pair(6u, 7u);
    recorder.setSwitches(switches);
    files.answer(Kind::openFile, upgrade.string());
    boxes.answer(MessageAnswer::ok);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(serveUntil([this] { return !boxes.shown().empty(); }))
        << ::testing::PrintToString(recorder.log());
    EXPECT_EQ(boxes.shown().back().icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown().back().text,
              upgradeFailureText(6, app::LanguageIdentifier::getInstance().getStringTable()));
    ASSERT_TRUE(serveUntil([this] { return remoteSetupOffered(); }));
    EXPECT_TRUE(serveUntil([this] { return recorder.trigger('T') == 0; }));
    // The user's own disconnection is not announced.
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(files.unanswered(), 0u);
}

}  // namespace monitor::setup_journey_test
