// The setup client where its threads meet: the dispatcher thread waiting in a sent message
// while the UI thread stops the client, flow-control waits that pump the window under an image
// flood and a slow recorder, and the waits' time-outs on a stepped clock.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "tests/network/setup/SetupFixture.h"
#include "tests/network/setup/SteppedClock.h"
#include "tools/mkupgrade/PackageWriter.h"

namespace network::testing {
namespace {

// Ends the process when the guarded work has not finished in time: a hang fails the test
// instead of blocking the run.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : _thread([this, what, limit] {
              if (_done.get_future().wait_for(limit) != std::future_status::ready) {
                  std::fprintf(stderr, "watchdog: %s did not return\n", what);
                  std::abort();
              }
          }) {}
    ~Watchdog() { disarm(); }
    void disarm() {
        if (_thread.joinable()) {
            _done.set_value();
            _thread.join();
        }
    }

private:
    std::promise<void> _done;
    std::thread _thread;
};

template <class Condition>
bool waitReal(Condition condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The flood paces its tiles (1 ms) or sends them as fast as the connection takes them (0).
class StopDuringAFlood : public SetupScenario, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EveryMs, StopDuringAFlood, ::testing::Values(1, 0));

TEST_P(StopDuringAFlood, StopReturnsWhileTheDispatcherWaitsInASendToAStalledUiThread) {
    recsim::SetupSwitches switches;
    switches.floodEveryMs = GetParam();
    recorder.setSwitches(switches);
    // This thread is the UI thread and never pumps: the first tile's send blocks the
    // dispatcher thread, and the flood keeps the socket busy behind it.
    ASSERT_GE(client->connect(target(), nullptr), 0);
    ASSERT_TRUE(waitReal([&] { return client->isLoggedIn() && loop.pendingSends() == 1; }));
    ASSERT_TRUE(waitReal([&] { return recorder.tilesSent() > 100; }));
    {
        Watchdog watchdog("SetupClient::stop", 60s);
        client->stop();
    }
    EXPECT_EQ(loop.pendingSends(), 0u);
    EXPECT_FALSE(client->record().connected());
    // The stop reported the connection's end with the record already cleared, not freed.
    while (loop.pumpOne(0ms)) {
    }
    EXPECT_EQ(window.count(kSetupDisconnected), 1u);
    EXPECT_EQ(window.count(kSetupScreenImage), 0u);
}

TEST_F(SetupScenario, DestroyingTheClientAlsoReleasesAWaitingSend) {
    ASSERT_GE(client->connect(target(), nullptr), 0);
    ASSERT_TRUE(waitReal([&] { return loop.pendingSends() == 1; }));
    Watchdog watchdog("~SetupClient", 60s);
    client.reset();
}

// Holds the client dispatcher's writes: while held, its poll asks no socket for room to write,
// so a session's send queue drains no further, whatever the socket buffers would still take.
class WriteHold {
public:
    SelectDispatcher::PollFunction poll() {
        return [this](pollfd* entries, nfds_t count, int timeoutMs) {
            if (_held.load()) {
                for (nfds_t i = 0; i < count; ++i) {
                    entries[i].events = static_cast<short>(entries[i].events & ~POLLOUT);
                }
                _heldPolls.fetch_add(1);
            }
            return ::poll(entries, count, timeoutMs);
        };
    }
    // Returns once the worker has begun a round under the hold: every write it serves needs a
    // poll that asked for room, so none follows.
    bool hold() {
        const std::uint64_t before = _heldPolls.load();
        _held.store(true);
        return waitReal([&] { return _heldPolls.load() > before; });
    }
    void release() { _held.store(false); }

private:
    std::atomic<bool> _held{false};
    std::atomic<std::uint64_t> _heldPolls{0};
};

class SetupFlowControl : public SetupScenario {
protected:
    void configure(SelectDispatcher& clientDispatcher) override {
        clientDispatcher.setPollFunction(writes.poll());
    }

    // Fills the session's queue with chunks until one finds no room. Answers the exception and
    // the stepped milliseconds its call waited.
    std::pair<std::string, std::uint32_t> fillWithChunks(SteppedClock& clock) {
        const Bytes chunk(UpgradeSender::kChunkBytes, 0xA5);
        for (std::uint32_t index = 0; index < 2000; ++index) {
            const std::uint32_t start = clock.tick();
            try {
                EXPECT_TRUE(client->sendUpgradePackage(index, chunk));
            } catch (const SendQueueOverflowException& e) {
                return {e.getMessage(), clock.tick() - start};
            }
        }
        return {"never full", 0};
    }
    // Fills what room is left with small packets, so that not even 72 bytes are free.
    void fillToTheBrim(int handle) {
        while (client->hasRoom(handle, SetupClient::kWordRequestRoom)) {
            client->sendNetworkInput(NetworkInput::key(0, 1, 0));
        }
    }

    WriteHold writes;
};

TEST_F(SetupFlowControl, AFullQueueTimesOutAfterSixtySecondsForAChunkAndTenForInfoAndDone) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    recsim::SetupSwitches switches;
    switches.stall = true;
    recorder.setSwitches(switches);
    // Full must stay full: with the writes held, nothing leaves the queue while it is filled
    // and waited on.
    ASSERT_TRUE(writes.hold());
    SteppedClock& clock = SteppedClock::instance();
    {
        foundation::ScopedClock scoped(clock);
        const auto [chunkFailure, chunkWaited] = fillWithChunks(clock);
        EXPECT_EQ(chunkFailure, "SetupClient::sendUpgradePackage");
        EXPECT_GT(chunkWaited, SetupClient::kChunkWaitMs);
        EXPECT_LE(chunkWaited, SetupClient::kChunkWaitMs + SetupClient::kRoomStepMs);

        ASSERT_TRUE(client->isLoggedIn());
        fillToTheBrim(handle);
        ASSERT_TRUE(client->isLoggedIn());
        struct Case {
            const char* operation;
            std::function<void()> send;
        };
        const Case cases[] = {
            {"SetupClient::sendUpgradePackageInfo",
             [&] { EXPECT_TRUE(client->sendUpgradePackageInfo(16, 100)); }},
            {"SetupClient::sendUpgradePackageDone",
             [&] { EXPECT_TRUE(client->sendUpgradePackageDone(0, 100)); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.operation);
            const std::uint32_t start = clock.tick();
            try {
                c.send();
                ADD_FAILURE() << "sent into a full queue";
            } catch (const SendQueueOverflowException& e) {
                EXPECT_STREQ(e.getMessage(), c.operation);
                EXPECT_STREQ(e.getName(), "SendQueueOverflowException");
            }
            const std::uint32_t waited = clock.tick() - start;
            EXPECT_GT(waited, SetupClient::kWordRequestWaitMs);
            EXPECT_LE(waited, SetupClient::kWordRequestWaitMs + SetupClient::kRoomStepMs);
        }
    }
    writes.release();
    EXPECT_TRUE(client->isLoggedIn());
}

TEST_F(SetupFlowControl, FullChunksArePacedFiftyMillisecondsOnTheInjectableClock) {
    ASSERT_GE(login(), 0);
    struct Case {
        std::uint64_t size;
        std::uint32_t pauses;  // after each full chunk but the last
    };
    for (const Case c : {Case{100, 0}, Case{131'072, 1}, Case{200'000, 3}, Case{262'144, 3}}) {
        SCOPED_TRACE(c.size);
        const std::string path = tempPath("paced" + std::to_string(c.size));
        mkupgrade::writePackage(path, mkupgrade::PackageSpec::sized(c.size));
        ASSERT_EQ(recorder.trigger('U'), 1);
        const std::size_t readies = window.count(kSetupUpgradeReady);
        ASSERT_TRUE(pumpFor(kSetupUpgradeReady, readies + 1));
        foundation::File package(path.c_str(), foundation::File::kRead);
        const std::size_t results = window.count(kSetupUpgradeSucceeded);
        SteppedClock& clock = SteppedClock::instance();
        std::uint32_t stepped = 0;
        std::uint64_t waits = client->roomWaits();
        {
            foundation::ScopedClock scoped(clock);
            const std::uint32_t start = clock.tick();
            UpgradeSender(*client, loop).send(package, window.ready->value);
            stepped = clock.tick() - start;
        }
        waits = client->roomWaits() - waits;
        EXPECT_EQ(stepped, c.pauses * UpgradeSender::kChunkPauseMs + waits * SetupClient::kRoomStepMs);
        ASSERT_TRUE(pumpFor(kSetupUpgradeSucceeded, results + 1));
    }
}

TEST_F(SetupFlowControl, AnUpgradeUnderImageFloodAndSlowReaderCompletes) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    recsim::SetupSwitches switches;
    switches.floodEveryMs = 2;
    switches.slowReaderBps = 4'000'000;
    recorder.setSwitches(switches);
    // The flood starts with a connection: log in again under it.
    client->disconnectAll();
    ASSERT_TRUE(pumpFor(kSetupDisconnected));
    ASSERT_TRUE(pumpUntil([&] { return client->handleOf(0) < 0; }));
    ASSERT_GE(login(), 0);

    const std::string path = tempPath("flood.pkg");
    mkupgrade::writePackage(path, mkupgrade::PackageSpec::sized(8u << 20));
    ASSERT_EQ(recorder.trigger('U'), 1);
    ASSERT_TRUE(pumpFor(kSetupUpgradeReady));
    foundation::File package(path.c_str(), foundation::File::kRead);
    UpgradeSender sender(*client, loop, false);
    EXPECT_EQ(sender.send(package, window.ready->value), 128u);
    ASSERT_TRUE(pumpFor(kSetupUpgradeSucceeded, 1, 60s));
    EXPECT_EQ(window.count(kSetupUpgradeFailed), 0u);
    std::printf("room waits %llu, tiles shown %zu\n", static_cast<unsigned long long>(client->roomWaits()),
                window.tiles.size());
    EXPECT_GT(client->roomWaits(), 0u) << "the queue never filled: the wait was not exercised";
}

TEST_F(SetupFlowControl, AThreeMebibyteImportBehindASlowReaderCompletes) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    recsim::SetupSwitches switches;
    switches.slowReaderBps = 4'000'000;
    recorder.setSwitches(switches);
    Bytes bytes(3u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
    }
    const std::string path = tempPath("import3m.cfg");
    writeFile(path, bytes);
    ASSERT_EQ(recorder.trigger('I'), 1);
    ASSERT_TRUE(pumpFor(kSetupImportRequest));
    foundation::File file(path.c_str(), foundation::File::kRead);
    EXPECT_EQ(FileTransferSender(*client).send(file), 12u);
    ASSERT_TRUE(pumpFor(kSetupRecorderFeedback, 1, 60s));
    EXPECT_EQ(window.of(kSetupRecorderFeedback)[0].lParam, 0);
    EXPECT_EQ(recorder.importedBytes(), bytes);
}

}  // namespace
}  // namespace network::testing
