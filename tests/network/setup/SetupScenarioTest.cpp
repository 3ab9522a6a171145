// The setup client end to end against the simulator's setup service: the mirrored screen,
// input, titles, upgrades, exports and imports, the notices and the disconnections.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>

#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "network/session/DisconnectReason.h"
#include "tests/network/setup/SetupFixture.h"
#include "tests/support/ShellRun.h"
#include "tools/mkupgrade/PackageWriter.h"

namespace network::testing {
namespace {

// Zero means the command ran and succeeded; for cmp that is the answer that both files are equal.
int run(const std::string& command) {
    return std::system(command.c_str());
}

std::string output(const std::string& command) {
    return support::testing::commandOutput(command);
}

// ---- the screen

TEST_F(SetupScenario, ConnectShowsTheRecordersScreenTileByTile) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    // 4001 first, then the screen's size, then its tiles.
    std::vector<std::uint32_t> order;
    // A run of tiles is noted once, so the list does not depend on how many tiles the screen has,
    // while a repeated login or size message would still show up as an extra entry.
    for (const auto& seen : window.seen) {
        if (seen.id == kSetupLoggedIn || seen.id == kSetupScreenInfo ||
            (seen.id == kSetupScreenImage && order.back() != kSetupScreenImage)) {
            order.push_back(seen.id);
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{kSetupLoggedIn, kSetupScreenInfo, kSetupScreenImage}));
    EXPECT_EQ(window.of(kSetupLoggedIn)[0].wParam, handle);
    ASSERT_TRUE(window.screen.has_value());
    EXPECT_EQ(window.screen->width(), 640u);
    EXPECT_EQ(window.screen->height(), 480u);

    const auto& tiles = recorder.options().tiles;
    // This has to be fatal, because the loop uses one index for both lists. Matching index by
    // index also requires the tiles to arrive in the order the recorder holds them.
    ASSERT_EQ(window.tiles.size(), tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.tiles[i].x, tiles[i].x);
        EXPECT_EQ(window.tiles[i].y, tiles[i].y);
        EXPECT_EQ(window.tiles[i].text, "tile");
        const std::string received = tempPath("tile" + std::to_string(i) + ".png");
        const std::string sent = tempPath("sent" + std::to_string(i) + ".png");
        writeFile(received, window.tiles[i].png);
        writeFile(sent, tiles[i].png);
        // With -s cmp prints nothing, so its exit status is the whole answer.
        EXPECT_EQ(run(std::string(CMP_PROGRAM) + " -s " + received + " " + sent), 0);
    }
    // The loop above wrote this file from the sixth tile received. ffprobe reads it independently
    // of the client and confirms that it is a PNG of 160 by 120.
    const std::string tile = tempPath("tile5.png");
    EXPECT_EQ(output(std::string(FFPROBE_PROGRAM) +
                     " -v error -show_entries stream=codec_name,width,height "
                     "-of default=noprint_wrappers=1 " +
                     tile),
              "codec_name=png\nwidth=160\nheight=120\n");
}

TEST_F(SetupScenario, InputIsLoggedAndResendsTheTileItTouches) {
    ASSERT_GE(login(), 0);
    // pumpFor() is given the total number of messages seen and not the number still to come, so
    // the tiles from the login have to be counted in.
    const std::size_t before = window.tiles.size();
    client->sendNetworkInput(NetworkInput::key(0, 9, 0));
    ASSERT_TRUE(pumpForLog("input key"));
    ASSERT_TRUE(pumpFor(kSetupScreenImage, before + 1));
    // A key has no position; the recorder answers it with its first tile.
    EXPECT_EQ(window.tiles.back().png, recorder.options().tiles[0].png);

    client->sendNetworkInput(NetworkInput::mouse(2, 1, 330, 250));  // column 2, row 2: tile 10
    ASSERT_TRUE(pumpForLog("input mouse"));
    ASSERT_TRUE(pumpFor(kSetupScreenImage, before + 2));
    // Tiles are 160 by 120 on a screen 640 wide, so there are four in a row. 330 / 160 is column 2
    // and 250 / 120 is row 2, which gives the corner 320, 240 and the index 2 * 4 + 2 = 10.
    EXPECT_EQ(window.tiles.back().x, 320u);
    EXPECT_EQ(window.tiles.back().y, 240u);
    EXPECT_EQ(window.tiles.back().png, recorder.options().tiles[10].png);
    // The whole list is compared, so an input logged twice or in the wrong order fails as well.
    EXPECT_EQ(recorder.logLines("input"),
              (std::vector<std::string>{"input key action=0 code=9 char=0",
                                        "input mouse action=2 button=1 x=330 y=250"}));
}

TEST_F(SetupScenario, TitlesRoundTripWithAThirtyTwoCharacterTitle) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(recorder.trigger('T'), 1);
    ASSERT_TRUE(pumpFor(kSetupTitles));
    EXPECT_EQ(window.titles->count(), 16);
    EXPECT_EQ(window.titles->title(0), "CAM 1");
    EXPECT_EQ(window.titles->title(15), "CAM 16");

    // The packet carries the head and all sixteen titles, so one title is changed in a copy of
    // what the recorder sent and the rest goes back as it came.
    TitleInfo edited = *window.titles;
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    edited.setTitle(2, full);
    client->sendTitleInfo(edited);
    // Sending does not wait for the recorder, so its titles may be looked at only once it has
    // logged the packet.
    ASSERT_TRUE(pumpForLog("782"));
    EXPECT_EQ(recorder.titles().names[2], full);

    // Asking again brings the title back over the wire, so the full 32 characters are checked in
    // both directions. The 2 below is the total of title messages, including the first.
    ASSERT_EQ(recorder.trigger('T'), 1);
    ASSERT_TRUE(pumpFor(kSetupTitles, 2));
    EXPECT_EQ(window.titles->title(2), full);
    // Index 32 is the byte behind the 32 characters, which holds the terminator.
    EXPECT_EQ(window.titles->titles[2][32], '\0');
    EXPECT_EQ(window.of(kSetupTitles).back().wParam, handle);
}

TEST_F(SetupScenario, StatusHundredIsDroppedOthersAreSent) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    // The keys are pressed without waiting in between; the statuses have to come out in the same
    // order.
    for (char key : {'E', 'C', 'X'}) {
        ASSERT_EQ(recorder.trigger(key), 1);
    }
    ASSERT_TRUE(pumpFor(kSetupStatus, 3));
    const auto statuses = window.of(kSetupStatus);
    // The status travels in lParam and the handle in wParam. These three values are 101 plus the
    // export kinds 0, 1 and 2, and SetupExport subtracts 101 again to ask for the kind.
    EXPECT_EQ(statuses[0].lParam, 101);
    EXPECT_EQ(statuses[1].lParam, 102);
    EXPECT_EQ(statuses[2].lParam, 103);
    EXPECT_EQ(statuses[0].wParam, handle);
}

TEST_F(SetupScenario, ASecondConnectIsRefusedAndPostsNothing) {
    ASSERT_GE(login(), 0);
    // The first login has left its own messages in the window, so only those after this mark are
    // looked at.
    const std::size_t before = window.seen.size();
    // The refusal is the return value alone: -1 in place of a handle, with no disconnection
    // reported for a session that never began.
    EXPECT_EQ(client->connect(target(), nullptr), -1);
    loop.pumpOne(50ms);
    for (std::size_t i = before; i < window.seen.size(); ++i) {
        EXPECT_NE(window.seen[i].id, kSetupDisconnected);
        EXPECT_NE(window.seen[i].id, kSetupLoggedIn);
    }
}

// ---- disconnections

TEST_F(SetupScenario, DisconnectAllReportsTheUsersReason) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    client->disconnectAll();
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    EXPECT_EQ(window.of(kSetupDisconnected)[0].wParam, handle);
    // 301 is the reason for a close the user asked for; the tests of other closes check that
    // theirs differs.
    EXPECT_EQ(window.of(kSetupDisconnected)[0].lParam, 301);
    // The record is looked at after the message has been handled. The user's request is cleared
    // along with the connection, so it does not carry over to the next one.
    EXPECT_FALSE(client->record().connected());
    EXPECT_FALSE(client->record().userRequested());
}

TEST_F(SetupScenario, ARecorderCloseReportsItsOwnReason) {
    ASSERT_GE(login(), 0);
    // Here the other side closes. The test asks only that the reason is neither the user's 301 nor
    // zero, and leaves open which one it is.
    simulator->stop();
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    const auto reason = window.of(kSetupDisconnected)[0].lParam;
    EXPECT_NE(reason, 301);
    EXPECT_NE(reason, 0);
    EXPECT_FALSE(client->isLoggedIn());
}

TEST_F(SetupScenario, AnImageLengthPastItsPayloadClosesTheSession) {
    recsim::SetupSwitches switches;
    // The switch is set before connecting, because the tiles follow the login without being asked
    // for.
    switches.imageLengthPast = true;
    recorder.setSwitches(switches);
    // This calls connect() and not login(), since the session is expected to end before a single
    // tile reaches the window.
    ASSERT_GE(client->connect(target(), nullptr), 0);
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    EXPECT_EQ(window.count(kSetupScreenImage), 0u);
    // The client goes on: the next connection works.
    recorder.setSwitches({});
    // A second connect is refused with -1 while the first session is held, so the test waits until
    // slot 0 has given up its handle before it logs in again.
    ASSERT_TRUE(pumpUntil([&] { return client->handleOf(0) < 0; }));
    ASSERT_GE(login(), 0);
}

// Two setup clients on one "Setup Dispatcher": the recorder of one sends an image whose length
// passes its payload; that session closes, the other goes on.
TEST(SetupMalformed, ALengthPastThePayloadClosesThatSessionOnly) {
    // The service factory below keeps references to both recorders, so they are declared before
    // the simulator and outlive it.
    recsim::SetupRecorder bad(tiledOptions());
    recsim::SetupRecorder good(tiledOptions());
    recsim::SetupSwitches switches;
    switches.imageLengthPast = true;
    bad.setSwitches(switches);
    recsim::SimulatorOptions options;
    options.recorders = 2;
    // The factory is asked for each recorder and port kind. It supplies a service for the setup
    // port only, and recorder 0 is the one that sends the wrong length.
    options.services = [&](int recorder, recsim::PortKind port) -> std::unique_ptr<recsim::IService> {
        if (port != recsim::PortKind::kSetup) {
            return nullptr;
        }
        return std::make_unique<recsim::SetupService>(recorder == 0 ? bad : good);
    };
    recsim::Simulator simulator(std::move(options));
    simulator.start();
    {
        // The inner block ends the clients before the simulator stops. Inside it objects go in
        // reverse order of declaration: the clients first, then the windows and loops, and last
        // the dispatcher both clients use.
        SelectDispatcher dispatcher(64, 0, "Setup Dispatcher", 1);
        // Each client has its own loop and window, so a message can be put down to one session
        // although both share the dispatcher.
        platform::HeadlessUiLoop badLoop, goodLoop;
        SetupWindow badWindow, goodWindow;
        badLoop.setHandler(&badWindow);
        goodLoop.setHandler(&goodWindow);
        SetupClient badClient(badLoop, dispatcher);
        SetupClient goodClient(goodLoop, dispatcher);
        badClient.start();
        goodClient.start();
        const auto target = [&](int recorder) {
            return SessionTarget("127.0.0.1", simulator.setupPort(recorder),
                                 std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword));
        };
        // Both loops are served by this one thread, so waiting on one alone would leave the
        // other's messages lying. They are pumped in turn for a millisecond each, for at most 20
        // seconds. The condition is asked once more at the end, so one met by the last pump still
        // counts.
        const auto pumpBoth = [&](const std::function<bool()>& condition) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!condition() && std::chrono::steady_clock::now() < deadline) {
                badLoop.pumpOne(1ms);
                goodLoop.pumpOne(1ms);
            }
            return condition();
        };
        // The good session is complete, with all its tiles, before the bad one starts. The close
        // thus happens next to a live session on the same dispatcher.
        ASSERT_GE(goodClient.connect(target(1), nullptr), 0);
        ASSERT_TRUE(pumpBoth([&] { return goodWindow.tiles.size() == good.options().tiles.size(); }));
        ASSERT_GE(badClient.connect(target(0), nullptr), 0);
        ASSERT_TRUE(pumpBoth([&] { return badWindow.count(kSetupDisconnected) == 1; }));
        EXPECT_EQ(badWindow.count(kSetupScreenImage), 0u);

        EXPECT_TRUE(goodClient.isLoggedIn());
        // Being logged in is not enough: a key has to reach the recorder and bring one more tile
        // back, which shows that the shared dispatcher still reads and writes.
        goodClient.sendNetworkInput(NetworkInput::key(0, 1, 0));
        EXPECT_TRUE(pumpBoth([&] { return goodWindow.tiles.size() == good.options().tiles.size() + 1; }));
        EXPECT_EQ(goodWindow.count(kSetupDisconnected), 0u);

        goodClient.stop();
        badClient.stop();
        // The loops hold plain pointers to the windows, and the windows are destroyed before the
        // loops. The handlers are therefore taken off once the clients have stopped.
        badLoop.setHandler(nullptr);
        goodLoop.setHandler(nullptr);
    }
    simulator.stop();
}

TEST_F(SetupScenario, LongTextsAreCutToTheirFields) {
    recsim::SetupSwitches switches;
    switches.longImageText = true;
    switches.longReadyText = true;
    recorder.setSwitches(switches);
    ASSERT_GE(login(), 0);
    // Twenty characters were sent and fifteen are kept. The image comparison below shows that the
    // other five were consumed too, since the length and bytes of the picture follow them.
    EXPECT_EQ(window.tiles[0].text, "tile-text-20-ch");
    EXPECT_EQ(window.tiles[0].png, recorder.options().tiles[0].png);
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(pumpFor(kSetupUpgradeReady));
    EXPECT_EQ(std::string(window.ready->text.data()), "ready-text-");
    // The length tells what was sent, 20, although only eleven characters are kept; the value
    // after the text is still read from its right place.
    EXPECT_EQ(window.ready->textLength, 20u);
    EXPECT_EQ(window.ready->value, recsim::kDefaultPackageInfoLength);
}

// ---- upgrades

class SetupUpgrade : public SetupScenario {
protected:
    // Asks the recorder for an upgrade and answers the info length its 777 gave.
    std::uint32_t ready() {
        // These are EXPECT checks because the fatal ones can be used only in functions returning
        // void, and this one returns the value.
        EXPECT_EQ(recorder.trigger('U'), 1);
        EXPECT_TRUE(pumpFor(kSetupUpgradeReady));
        EXPECT_EQ(window.ready->kind, 2u);
        EXPECT_EQ(std::string(window.ready->text.data()), recsim::kDefaultPackageCode);
        return window.ready->value;
    }
    // The 778/779/780 lines the recorder logged.
    std::vector<std::string> exchange() const {
        // The lines stay in the order they were logged, so a comparison with the expected list
        // also checks that the info comes first and the done last.
        std::vector<std::string> lines;
        for (const std::string& line : recorder.log()) {
            if (line.starts_with("778") || line.starts_with("779") || line.starts_with("780")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Lists what the recorder should log for a package of this size. For size 100 and info 16 that
    // is "778 info=16 size=100", "779 index=0 size=100" and "780 last=0 total=100". It relies on
    // UpgradeSender::plan(), whose results the UpgradePlan test fixes with literal numbers.
    static std::vector<std::string> expectedExchange(std::uint64_t size, std::uint32_t info) {
        std::vector<std::string> lines{"778 info=" + std::to_string(info) + " size=" + std::to_string(size)};
        const UpgradeSender::Plan plan = UpgradeSender::plan(size);
        for (const auto& chunk : plan.chunks) {
            lines.push_back("779 index=" + std::to_string(chunk.index) +
                            " size=" + std::to_string(chunk.size));
        }
        lines.push_back("780 last=" + std::to_string(plan.lastIndex) +
                        " total=" + std::to_string(plan.total));
        return lines;
    }
};

TEST(UpgradePlan, ChunksOfSixtyFourKibibytesThenDone) {
    struct Case {
        std::uint64_t size;
        std::vector<std::uint32_t> chunks;
        std::uint32_t lastIndex;
    };
    // An exact multiple such as 131,072 gives two full chunks and no empty third. 200,000 leaves
    // 200,000 - 3 * 65,536 = 3,392 for the last one. An empty package has no chunk at all, and its
    // last index is 0, the same as with a single chunk.
    const Case cases[] = {
        {131'072, {65'536, 65'536}, 1},
        {100, {100}, 0},
        {0, {}, 0},
        {65'537, {65'536, 1}, 1},
        {200'000, {65'536, 65'536, 65'536, 3'392}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto plan = UpgradeSender::plan(c.size);
        std::vector<std::uint32_t> sizes;
        for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
            EXPECT_EQ(plan.chunks[i].index, i);
            sizes.push_back(plan.chunks[i].size);
        }
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(plan.lastIndex, c.lastIndex);
        EXPECT_EQ(plan.total, c.size);
    }
    // The size travels in a four-byte word, so 0xFFFFFFFF is the largest that fits and one more is
    // refused before anything is sent.
    EXPECT_THROW(UpgradeSender::plan(0x1'0000'0000ull), foundation::Exception);
    EXPECT_NO_THROW(UpgradeSender::plan(0xFFFF'FFFFull));
}

TEST_F(SetupUpgrade, PackagesOfEverySizeAreTakenWhole) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    // The window keeps the messages of all rounds, so the number to wait for grows by one with
    // each package.
    std::size_t results = 0;
    for (std::uint64_t size : {100ull, 131'072ull, 200'000ull}) {
        SCOPED_TRACE(size);
        const std::string path = tempPath("pkg" + std::to_string(size));
        mkupgrade::writePackage(path, mkupgrade::PackageSpec::sized(size));
        // Each round starts with an empty log; otherwise exchange() would return the lines of the
        // earlier packages too.
        recorder.clearLog();
        const std::uint32_t info = ready();
        foundation::File package(path.c_str(), foundation::File::kRead);
        UpgradeSender sender(*client, loop);
        // The sender answers the number of chunks it sent: 1, 2 and 4 for the three sizes.
        EXPECT_EQ(sender.send(package, info), UpgradeSender::plan(size).chunks.size());
        ASSERT_TRUE(pumpFor(kSetupUpgradeSucceeded, ++results));
        EXPECT_EQ(window.of(kSetupUpgradeSucceeded).back().lParam, 0);
        EXPECT_EQ(window.of(kSetupUpgradeSucceeded).back().wParam, handle);
        // The recorder gives its result after the done packet, so once the result is here the log
        // of this package is complete.
        EXPECT_EQ(exchange(), expectedExchange(size, info));
        // 783 100 (the info was taken) reaches the window as nothing.
        EXPECT_EQ(window.count(kSetupStatus), 0u);
    }
    EXPECT_EQ(window.count(kSetupUpgradeFailed), 0u);
}

TEST_F(SetupUpgrade, AnEmptyFileIsRefusedWithTheMismatchCode) {
    ASSERT_GE(login(), 0);
    const std::string path = tempPath("empty");
    writeFile(path, {});
    // The recorder has to offer the upgrade first, because the info value it gives is sent back in
    // the 778.
    const std::uint32_t info = ready();
    foundation::File package(path.c_str(), foundation::File::kRead);
    UpgradeSender(*client, loop).send(package, info);
    ASSERT_TRUE(pumpFor(kSetupUpgradeFailed));
    EXPECT_EQ(window.of(kSetupUpgradeFailed)[0].lParam, recsim::kResultInvalidPackage);
    // With nothing to read, the 780 follows the 778 directly. The refusal comes from the recorder
    // and not from the sender, which treats an empty file like any other.
    EXPECT_EQ(exchange(), (std::vector<std::string>{"778 info=16 size=0", "780 last=0 total=0"}));
}

TEST_F(SetupUpgrade, AWrongCodeOrAForcedFailureIsReported) {
    ASSERT_GE(login(), 0);
    const std::string wrong = tempPath("wrong");
    // The package is well formed but carries a code other than the one this recorder expects.
    mkupgrade::writePackage(wrong, mkupgrade::PackageSpec::sized(1000, "OTHER"));
    foundation::File package(wrong.c_str(), foundation::File::kRead);
    UpgradeSender(*client, loop).send(package, ready());
    ASSERT_TRUE(pumpFor(kSetupUpgradeFailed));
    // The lParam is the result code in the low half and the extra word in the high half, so 1
    // means code 1 with extra 0.
    EXPECT_EQ(window.of(kSetupUpgradeFailed)[0].lParam, 1);

    recsim::SetupSwitches switches;
    // The recorder now answers code 6 with extra 7 whatever it receives, so a good package fails
    // as well.
    switches.forcedResult = std::make_pair(6u, 7u);
    recorder.setSwitches(switches);
    const std::string good = tempPath("good");
    mkupgrade::writePackage(good, mkupgrade::PackageSpec::sized(1000));
    foundation::File again(good.c_str(), foundation::File::kRead);
    UpgradeSender(*client, loop).send(again, ready());
    // The failure from the first half is still in the window's list, so this waits for the second
    // and reads it at index 1.
    ASSERT_TRUE(pumpFor(kSetupUpgradeFailed, 2));
    EXPECT_EQ(window.of(kSetupUpgradeFailed)[1].lParam, 7 * 65536 + 6);
}

TEST_F(SetupUpgrade, ASecondInfoDuringAnUpgradeIsAnsweredSeven) {
    ASSERT_GE(login(), 0);
    // The first info puts the recorder into an upgrade that gets no chunks, so it is still open
    // when the second arrives. Both calls return true, because that says only that the packet was
    // sent; the refusal comes back later as a result.
    EXPECT_TRUE(client->sendUpgradePackageInfo(16, 1000));
    EXPECT_TRUE(client->sendUpgradePackageInfo(16, 1000));
    ASSERT_TRUE(pumpFor(kSetupUpgradeFailed));
    EXPECT_EQ(window.of(kSetupUpgradeFailed)[0].lParam, 7);
}

// The window as a sender pumps it, with a step run before each of its pumps: the test's hold
// on the sender between two chunks.
class SteppedWindow final : public platform::IUiLoop {
public:
    SteppedWindow(platform::IUiLoop& loop, std::function<void()> step)
        : _loop(loop), _step(std::move(step)) {}
    using IUiLoop::post;
    using IUiLoop::send;
    // Overriding post() and send() would hide the base class's other overloads of these names; the
    // using declarations above keep them callable.
    void post(platform::UiMessage message) override { _loop.post(std::move(message)); }
    bool send(platform::UiMessage message) override { return _loop.send(std::move(message)); }
    void closeSends() override { _loop.closeSends(); }
    void openSends() override { _loop.openSends(); }
    bool pumpOne(std::chrono::milliseconds timeout) override {
        // The step runs on the sender's own thread, so the sender stands still for as long as the
        // step takes.
        _step();
        return _loop.pumpOne(timeout);
    }
    void setHandler(platform::IUiMessageHandler* handler) override { _loop.setHandler(handler); }

private:
    // A reference only: the real loop belongs to the fixture and has to outlive this wrapper.
    platform::IUiLoop& _loop;
    std::function<void()> _step;
};

// The recorder goes away in the middle of a paced upgrade: the sender answers failure at the
// first chunk it cannot send and reads nothing more of the package. The recorder closes once it
// holds two chunks, and the sender goes on once the client has seen the close, whatever the
// scheduler's pace.
TEST_F(SetupUpgrade, ARecorderThatGoesAwayEndsTheUpgradeAsAFailure) {
    ASSERT_GE(login(), 0);
    const std::string path = tempPath("gone");
    // Ten million bytes make 153 chunks, so the package is far from finished when the recorder
    // goes away after two.
    mkupgrade::writePackage(path, mkupgrade::PackageSpec::sized(10'000'000));
    recorder.clearLog();
    const std::uint32_t info = ready();
    foundation::File package(path.c_str(), foundation::File::kRead);
    std::optional<std::uint64_t> readAtClose;
    // Notes how far the package had been read when the disconnection was handled. Only the first
    // such message counts, so the position cannot be moved on by a later one.
    window.onMessage = [&](const platform::UiMessage& message) {
        if (message.id == kSetupDisconnected && !readAtClose) {
            readAtClose = package.tell();
        }
    };
    int pumps = 0;
    // The step acts only on the second pump and lets the others pass at once.
    SteppedWindow stepped(loop, [&] {
        if (++pumps != 2) {
            return;
        }
        // First the recorder must have logged two chunks, so that the close falls in the middle of
        // the upgrade and not before it.
        EXPECT_TRUE(
            simulator->waitUntil([&] { return recorder.logLines("779").size() >= 2; }, hangGuard(20s)));
        simulator->setScenario(0, "close-after=0");
        // The sender is held until the client itself has noticed the close. Its next chunk is then
        // certain to be refused, instead of sometimes slipping into the queue.
        EXPECT_TRUE(simulator->waitUntil([&] { return !client->isLoggedIn(); }, hangGuard(20s)));
    });
    // An upgrade cut short is answered with 0, not with the number of chunks that did go out.
    EXPECT_EQ(UpgradeSender(*client, stepped).send(package, info), 0u);
    // Rounds the position up to whole chunks: 131,072 bytes read are 2 chunks, and a single byte
    // more would count as 3.
    const std::uint64_t chunksRead =
        (package.tell() + UpgradeSender::kChunkBytes - 1) / UpgradeSender::kChunkBytes;
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    // The callback refers to local variables of this test, so it is removed before they go out of
    // scope.
    window.onMessage = nullptr;
    // The recorder closes with chunks still unread, so its side may answer with a reset
    // instead of an orderly close; which one the client meets first is the scheduler's choice.
    const auto reason = window.of(kSetupDisconnected)[0].lParam;
    EXPECT_TRUE(reason == kReasonPeerClosed || reason == kReasonConnectionReset) << reason;
    std::size_t received = 0;
    for (const std::string& line : exchange()) {
        received += line.starts_with("779") ? 1 : 0;
    }
    EXPECT_GT(received, 0u);
    // One chunk more than the recorder logged may have been read: the one the sender had in hand
    // when it was refused.
    EXPECT_LE(chunksRead, received + 1);
    ASSERT_TRUE(readAtClose.has_value());
    // The position is the same as at the disconnection, so nothing was read after the window had
    // been told.
    EXPECT_EQ(package.tell(), *readAtClose) << "read on after the disconnection";
    EXPECT_EQ(window.count(kSetupUpgradeSucceeded), 0u);
}

// A connection whose login is never answered: every sender refuses, and the recorder, which
// reads on, gets nothing after the login.
TEST_F(SetupUpgrade, NothingIsSentWithoutALogin) {
    simulator->setScenario(0, "no-login-reply");
    const int handle = client->connect(target(), nullptr);
    ASSERT_GE(handle, 0);
    // Waits until the recorder has the client's packet of type 2, the login. The senders are then
    // tried on a connection that is open but not logged in.
    ASSERT_TRUE(simulator->waitUntil([&] { return simulator->count(0, recsim::Direction::kIn, 2) == 1; },
                                     hangGuard(10s)));
    EXPECT_FALSE(client->sendUpgradePackageInfo(16, 100));
    const std::uint8_t chunk[4] = {};
    EXPECT_FALSE(client->sendUpgradePackage(0, chunk));
    EXPECT_FALSE(client->sendUpgradePackageDone(0, 4));
    // These three are called without a result to check, so the recorder's transcript at the end
    // has to show that they sent nothing.
    client->sendNetworkInput(NetworkInput::key(0, 1, 0));
    client->sendTitleInfo(TitleInfo{});
    client->sendFileTransferFeedBack(handle, 0);
    // No sender stopped to wait for room either; each refused at once.
    EXPECT_EQ(client->roomWaits(), 0u);
    // Whatever was queued would go out before the close the recorder then sees.
    client->disconnect(handle);
    // The transcript is read only after the connection has closed, when nothing more can be added
    // to it.
    ASSERT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(0) == 0; }, hangGuard(10s)));
    const auto connections = simulator->connections(0);
    ASSERT_EQ(connections.size(), 1u);
    std::vector<std::uint16_t> types;
    for (const auto& line : connections[0].entries) {
        if (line.direction == recsim::Direction::kIn) {
            types.push_back(line.type);
        }
    }
    // The client sent types 1 and 2 and nothing else, so none of the six calls above left a
    // packet.
    EXPECT_EQ(types, (std::vector<std::uint16_t>{1, 2})) << simulator->transcriptText(0);
}

// ---- exports

class SetupExport : public SetupScenario {
protected:
    // Asks for the export the status announced, as the control's SetupExport does.
    void exportKind(int handle, int kind, const std::string& path) {
        // The path is set before the recorder is triggered, because the window needs it by the
        // time the export's data arrives.
        window.exportPath = path;
        // The kind is the index into the keys: 0 presses E, 1 presses C and 2 presses X.
        ASSERT_EQ(recorder.trigger("ECX"[kind]), 1);
        // The window keeps the statuses of earlier exports, so the counter asks for one more each
        // time.
        ASSERT_TRUE(pumpFor(kSetupStatus, static_cast<std::size_t>(++_statuses)));
        const auto status = window.of(kSetupStatus).back().lParam;
        ASSERT_EQ(status, 101 + kind);
        // Subtracting 101 turns the status back into the kind the recorder is asked for: 102 gives
        // 1.
        client->sendFileTransferGet(handle, static_cast<std::uint32_t>(status - 101));
    }
    int _statuses = 0;
};

TEST_F(SetupExport, EveryKindIsWrittenAsTheRecorderSentIt) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const std::string path = tempPath("export" + std::to_string(kind) + ".cfg");
        const std::string expected = tempPath("expected" + std::to_string(kind) + ".cfg");
        writeFile(expected, recorder.exportContent(kind));
        exportKind(handle, kind, path);
        // The feedback tells the recorder how the export went, so once it is logged the file has
        // been written and can be compared. One line is added for each kind, hence kind + 1.
        ASSERT_TRUE(pumpForLog("1027", static_cast<std::size_t>(kind + 1)));
        EXPECT_EQ(recorder.logLines("1027").back(), "1027 feedback=0");
        EXPECT_EQ(run(std::string(CMP_PROGRAM) + " -s " + path + " " + expected), 0);
        // The size announced before the data has to agree with the content that followed.
        EXPECT_EQ(window.of(kSetupExportSize).back().lParam,
                  static_cast<std::intptr_t>(recorder.exportContent(kind).size()));
    }
}

TEST_F(SetupExport, AnUnwritableTargetGivesFeedbackOne) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    // /dev/null is not a directory, so no file can be created below it, whatever rights the test
    // runs with. The client answers with feedback 1 so that the recorder learns of the failure.
    exportKind(handle, 0, "/dev/null/cannot/export.cfg");
    ASSERT_TRUE(pumpForLog("1027"));
    EXPECT_EQ(recorder.logLines("1027"), (std::vector<std::string>{"1027 feedback=1"}));
}

// ---- imports

class SetupImport : public SetupScenario {
protected:
    // Asks the recorder for an import; the import request reaches the window.
    void requestImport() {
        ASSERT_EQ(recorder.trigger('I'), 1);
        ASSERT_TRUE(pumpFor(kSetupImportRequest, static_cast<std::size_t>(++_requests)));
    }
    std::string makeFile(std::size_t size, const std::string& name) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // i * 13 alone repeats every 256 bytes, which would make all blocks of 262,144 bytes
            // alike. Adding i / 1021 breaks the pattern, so blocks that are swapped or sent twice
            // show up in the comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 1021);
        }
        const std::string path = tempPath(name);
        writeFile(path, bytes);
        return path;
    }
    int _requests = 0;
};

TEST(ImportPlan, TheCompletingBlockIsMarkedLast) {
    struct Case {
        std::uint64_t size;
        std::vector<std::pair<std::uint32_t, bool>> blocks;
    };
    // The mark goes by position and not by length: 262,144 is a single full block marked last, and
    // of the two full blocks of 524,288 only the second is. 300,000 leaves 37,856 for its last
    // block. An empty file still gives one block of size 0, so there is one to carry the mark.
    const Case cases[] = {
        {0, {{0, true}}},
        {100, {{100, true}}},
        {262'144, {{262'144, true}}},
        {300'000, {{262'144, false}, {37'856, true}}},
        {524'288, {{262'144, false}, {262'144, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::pair<std::uint32_t, bool>> blocks;
        for (const auto& block : FileTransferSender::plan(c.size)) {
            blocks.emplace_back(block.size, block.last);
        }
        EXPECT_EQ(blocks, c.blocks);
    }
}

TEST_F(SetupImport, FilesOfEverySizeArriveWhole) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    // Feedbacks from earlier files stay in the window's list, so the count to wait for goes up
    // with each file.
    std::size_t done = 0;
    for (std::size_t size : {0u, 100u, 262'144u, 300'000u, 524'288u}) {
        SCOPED_TRACE(size);
        const std::string path = makeFile(size, "import" + std::to_string(size));
        requestImport();
        foundation::File file(path.c_str(), foundation::File::kRead);
        // The sender answers the number of blocks, which is 1 even for the empty file.
        EXPECT_EQ(FileTransferSender(*client).send(file), FileTransferSender::plan(size).size());
        ASSERT_TRUE(pumpFor(kSetupRecorderFeedback, ++done));
        EXPECT_EQ(window.of(kSetupRecorderFeedback).back().lParam, 0);
        EXPECT_EQ(window.of(kSetupRecorderFeedback).back().wParam, handle);
        // The recorder's feedback has arrived by now, so its state and bytes are final and can be
        // compared with the file.
        EXPECT_EQ(recorder.importState(), "complete");
        EXPECT_EQ(recorder.importedBytes(), readFile(path));
    }
}

TEST_F(SetupImport, TheLiteralPlanLeavesTheRecorderAwaitingTheLastBlock) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    requestImport();
    const Bytes block(262'144, 0x5A);
    // Blocks marked last only when shorter than 262,144 bytes: neither is.
    client->sendFileTransferStart(handle, 524'288);
    // Together the two blocks carry all of the 524,288 bytes announced, but both have the last
    // mark 0. The recorder goes by the mark and not by the byte count, so it keeps waiting.
    client->sendFileTransferContinue(handle, FileTransferData{262'144, 0, block.data()});
    client->sendFileTransferContinue(handle, FileTransferData{262'144, 0, block.data()});
    ASSERT_TRUE(pumpForLog("import awaiting last block"));
    EXPECT_EQ(recorder.importState(), "awaiting last block");
    // Without a last block the import does not end, and no feedback is sent.
    EXPECT_EQ(window.count(kSetupRecorderFeedback), 0u);
}

// ---- the first notice

class SetupNotice : public SetupScenario {
protected:
    SetupNotice() : SetupScenario(tiledOptions(), true) {}
};

TEST_F(SetupNotice, AfterTheFirstNoticeNothingIsReadUntilTheAliveCheckDrops) {
    // The checker is a single instance shared by the whole process, so the timings set here are
    // put back to the defaults at the end. The 240,000 milliseconds are the limit the steps below
    // walk up to.
    SessionAliveChecker::instance().setTimings({1, 120000, 240000, 20000});
    recsim::SetupSwitches switches;
    // The recorder sends its notice in answer to an input packet, so the test decides when it
    // comes and can finish the login first.
    switches.noticeAfter = kPacketNetworkInput;
    recorder.setSwitches(switches);
    const int handle = login();
    ASSERT_GE(handle, 0);
    client->sendNetworkInput(NetworkInput::key(0, 1, 0));
    ASSERT_TRUE(pumpFor(kSetupFirstNotice));
    EXPECT_EQ(window.of(kSetupFirstNotice)[0].wParam, handle);
    // The recorder does send the titles; the client has stopped reading this session, so they
    // never become a message.
    ASSERT_EQ(recorder.trigger('T'), 1);
    // The titles lie unread: no 4013, however long the window is pumped.
    pumpUntil([] { return false; }, 300ms);
    // The condition above is never true, so the window was pumped for the full 300 milliseconds
    // before this count.
    EXPECT_EQ(window.count(kSetupTitles), 0u);
    // Ending the reading does not end the session: it stays logged in until something closes it.
    EXPECT_TRUE(client->isLoggedIn());

    // Time moves only by hand here. The checker must already be asleep, or the first step could
    // pass before it starts waiting.
    ASSERT_TRUE(manual.waitForSleeper());
    for (int step = 0; step < 240; ++step) {
        // The count is taken before time moves. Waiting until the checker has slept again after it
        // means that each second has been fully worked through before the next begins.
        const std::uint64_t sleeps = manual.sleepsDone();
        manual.advance(1000);
        ASSERT_TRUE(manual.waitUntilAsleepAgain(sleeps));
    }
    loop.pumpOne(50ms);
    // 240 steps of 1,000 milliseconds reach exactly the limit, and that is not yet enough for a
    // drop.
    EXPECT_EQ(window.count(kSetupDisconnected), 0u) << "dropped at 240 s";
    const std::uint64_t sleeps = manual.sleepsDone();
    // This step goes past the limit, and the drop must come from this one check.
    manual.advance(1001);
    ASSERT_TRUE(manual.waitUntilAsleepAgain(sleeps));
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    // The reason is the checker's own, which sets this close apart from one by the user or the
    // recorder.
    EXPECT_EQ(window.of(kSetupDisconnected)[0].lParam, SessionAliveChecker::kDropReason);
    SessionAliveChecker::instance().setTimings(SessionAliveChecker::Timings{});
}

TEST_F(SetupScenario, ARecordersFinIsPostedWithoutAHandle) {
    recsim::SetupSwitches switches;
    // The recorder sends its fin when the input packet arrives, so it falls after a finished
    // login.
    switches.finAfter = kPacketNetworkInput;
    recorder.setSwitches(switches);
    ASSERT_GE(login(), 0);
    client->sendNetworkInput(NetworkInput::key(0, 1, 0));
    ASSERT_TRUE(pumpFor(kSetupFin));
    // Unlike the other messages of a session this one carries no handle: wParam is 0, so a window
    // cannot tell from it which session it belongs to.
    EXPECT_EQ(window.of(kSetupFin)[0].wParam, 0);
    EXPECT_EQ(window.of(kSetupFin)[0].lParam, 0);
    EXPECT_EQ(recorder.logLines("fin").size(), 1u);
}

TEST_F(SetupScenario, AfterANoticeDisconnectAllEndsTheSessionAtOnce) {
    recsim::SetupSwitches switches;
    switches.noticeAfter = kPacketNetworkInput;
    // Chooses the second notice, 772, which ends reading just as the first one does.
    switches.notice = 772;
    recorder.setSwitches(switches);
    ASSERT_GE(login(), 0);
    client->sendNetworkInput(NetworkInput::key(0, 1, 0));
    ASSERT_TRUE(pumpFor(kSetupSecondNotice));
    // The client no longer reads this session, so the close cannot depend on anything the recorder
    // sends. It is made from this side and reported with the user's reason, 301.
    client->disconnectAll();
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    EXPECT_EQ(window.of(kSetupDisconnected)[0].lParam, 301);
}

}  // namespace
}  // namespace network::testing
