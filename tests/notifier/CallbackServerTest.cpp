// The event receiver on 127.0.0.1 with real sockets, fed by the event sender.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread/Clock.h"
#include "network/socket/SocketException.h"
#include "notifier/CallbackListener.h"
#include "notifier/CallbackServer.h"
#include "tools/eventsend/EventDatagram.h"
#include "tools/eventsend/EventSender.h"

namespace notifier {
namespace {

// Only a hang guard: every wait ends on the event it waits for.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Collects what the server reports under one mutex and lets the test thread block until enough has
// arrived. Each callback changes its vector and then notifies, and waitUntil tests its predicate
// with the mutex held. The mutex is not recursive, so a predicate must read the vectors directly
// or through eventsLocked(); calling events() or errors() there would lock it a second time.
class RecordingListener : public CallbackListener {
public:
    void onCallback(const CallbackEventInfo& event) override {
        std::lock_guard lock(_mutex);
        _events.push_back(event);
        _changed.notify_all();
    }
    void onError(const network::SocketException& error) override {
        std::lock_guard lock(_mutex);
        _errors.push_back(error.getCode());
        _changed.notify_all();
    }

    // Waits until done() holds; the predicate is looked at on every report and at least every
    // 50 ms, for conditions that change without one (the kernel's drop count).
    bool waitUntil(const std::function<bool()>& done) {
        // This is the real steady clock, so advancing the FakeClock in the port test uses up none
        // of this time.
        const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
        std::unique_lock lock(_mutex);
        // The predicate is tested before the first wait, so a report that came in before the call
        // is not missed. The mutex stays held between the test and the wait, so no notification
        // can slip in between.
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            // The wait gives the mutex up, which lets the callbacks append, and holds it again on
            // return. Spurious wake-ups do no harm, as the loop tests the predicate again.
            _changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }
    bool waitForEvents(std::size_t count) {
        // At least count, not exactly: a test that needs the exact number checks it after the
        // wait.
        return waitUntil([&] { return _events.size() >= count; });
    }
    bool waitForErrors(std::size_t count) {
        return waitUntil([&] { return _errors.size() >= count; });
    }

    // The count of events; only inside a waitUntil predicate, which runs under the mutex.
    std::size_t eventsLocked() const { return _events.size(); }

    // Answers a copy made under the mutex, so the caller can go through it while a callback makes
    // the vector grow.
    std::vector<CallbackEventInfo> events() {
        std::lock_guard lock(_mutex);
        return _events;
    }
    std::vector<int> errors() {
        std::lock_guard lock(_mutex);
        return _errors;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<CallbackEventInfo> _events;  // guarded by _mutex
    std::vector<int> _errors;                // guarded by _mutex
};

// Stops and joins, failing the test if that does not end within 10 s.
void stopWithWatchdog(CallbackServer& server) {
    // Stopping runs on a second thread so that this one can put a limit on the wait.
    auto stopped = std::async(std::launch::async, [&server] {
        server.stop();
        server.join();
    });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "stop and join hung";
    // Closing comes last, once stop and join have both returned; the ASSERT above leaves the
    // function if they have not.
    server.close();
}

class CallbackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The listener goes in before open(), because open() itself reports a failed bind.
        server.setListener(&listener);
        // Port 0 lets the kernel pick a free port, so no fixed port has to be free on the machine.
        // The tests read the chosen one with boundPort().
        server.open(0);
        ASSERT_TRUE(server.isBound());
        server.start();
    }
    void TearDown() override { stopWithWatchdog(server); }

    // The event that most tests send. The first test shows how it arrives: id 41 as eventID 42,
    // the date with the year 2011 and the time with second 55.
    eventsend::EventFields example() const {
        eventsend::EventFields fields;
        fields.name = "Front Door";
        fields.type = 1;
        fields.id = 41;
        fields.title = "Cam 1";
        fields.date = 131793168;
        fields.time = 726071;
        fields.sitePort = 10101;
        fields.mac = "00-11-22-33-44-55";
        return fields;
    }

    // Declared before the server, so it is destroyed after it and outlives the pointer that the
    // server was given.
    RecordingListener listener;
    // The address is passed in network byte order, and loopback keeps datagrams from other
    // machines out.
    CallbackServer server{htonl(INADDR_LOOPBACK)};
};

TEST_F(CallbackServerTest, DeliversTheWorkedExampleWithItsSender) {
    eventsend::EventSender sender(server.boundPort());
    sender.send(eventsend::formatEventDatagram(example()));
    ASSERT_TRUE(listener.waitForEvents(1));
    const CallbackEventInfo event = listener.events().at(0);
    EXPECT_EQ(event.fromIP, "127.0.0.1");
    EXPECT_EQ(event.dvrName, "Front Door");
    EXPECT_EQ(event.eventID, 42);
    EXPECT_EQ(event.eventTitle, "Cam 1");
    // example() sets no site address; the expected value is the same address the datagram came
    // from.
    EXPECT_EQ(event.siteAddress, "127.0.0.1");
    EXPECT_EQ(event.sitePort, 10101);
    EXPECT_EQ(event.dateTime.getYear(), 2011);
    EXPECT_EQ(event.dateTime.getSecond(), 55);
    EXPECT_TRUE(server.receiveBufferSize() > 0);
}

TEST_F(CallbackServerTest, OversizeDatagramsAreReportedAndTheNextIsDelivered) {
    eventsend::EventSender sender(server.boundPort());
    sender.send(eventsend::formatEventDatagramOfSize(example(), 1023));
    ASSERT_TRUE(listener.waitForEvents(1));
    // The title carries the padding, so its length shows that every byte was read.
    const std::size_t padding = 1023 - eventsend::formatEventDatagram(example()).size();
    EXPECT_EQ(listener.events().at(0).eventTitle, "Cam 1" + std::string(padding, 'x'));
    // The first size is one byte over the 1023 that was just delivered. The second is the largest
    // UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{65507}}) {
        SCOPED_TRACE(size);
        const std::size_t errorsBefore = listener.errors().size();
        const std::size_t eventsBefore = listener.events().size();
        sender.send(eventsend::formatEventDatagramOfSize(example(), size));
        // This good datagram is the marker: once it has been delivered, the oversize one sent
        // before it has been dealt with, so the errors can be read without a wait of their own.
        sender.send(eventsend::formatEventDatagram(example()));
        ASSERT_TRUE(listener.waitForEvents(eventsBefore + 1));
        const std::vector<int> errors = listener.errors();
        ASSERT_EQ(errors.size(), errorsBefore + 1);
        EXPECT_EQ(errors.back(), EMSGSIZE);
        EXPECT_EQ(listener.events().back().eventTitle, "Cam 1");
    }
    EXPECT_EQ(server.oversize(), 2u);
    // One datagram of 1023 bytes, and one good one after each of the two oversize ones.
    EXPECT_EQ(server.delivered(), 3u);
}

TEST_F(CallbackServerTest, SequenceArrivesInOrderAndEveryDatagramIsAccountedFor) {
    constexpr int kCount = 10000;
    // All datagrams are formatted before the first is sent, so that sendAll gets them as one
    // burst.
    std::vector<std::string> datagrams;
    eventsend::EventFields fields = example();
    for (int i = 1; i <= kCount; ++i) {
        fields.id = i;
        datagrams.push_back(eventsend::formatEventDatagram(fields));
    }
    eventsend::EventSender sender(server.boundPort());
    sender.sendAll(datagrams);
    // Loopback delivery happens within the send, so the kernel's count is final from here on.
    ASSERT_TRUE(
        listener.waitUntil([&] { return listener.eventsLocked() + server.readKernelDrops() >= kCount; }));
    // Losses are allowed as long as they are counted: 9990 delivered and 10 dropped by the kernel
    // make 10000 and pass.
    EXPECT_EQ(server.delivered() + server.readKernelDrops(), static_cast<std::uint64_t>(kCount));
    const std::vector<CallbackEventInfo> events = listener.events();
    EXPECT_EQ(events.size(), server.delivered());
    // Dropped datagrams may leave gaps, but the ids must rise strictly: 2, 3, 5 passes, while 2,
    // 3, 3 or 3, 2 fails on a duplicate or a swap.
    for (std::size_t i = 1; i < events.size(); ++i) {
        ASSERT_LT(events[i - 1].eventID, events[i].eventID) << "at " << i;
    }
    // The count the server holds may be behind the one read afresh from the kernel, but not ahead
    // of it.
    EXPECT_LE(server.kernelDrops(), server.readKernelDrops());
    EXPECT_EQ(server.errors(), 0u);
}

TEST_F(CallbackServerTest, SenderProgramSendsTheNumberSequence) {
    const std::string command = std::string(EVENTSEND_PATH) + " --port " +
                                std::to_string(server.boundPort()) +
                                " --count 3 --sequence --name Gate > /dev/null";
    // The call returns when the program has ended, and zero means that it ran and exited with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(listener.waitForEvents(3));
    const std::vector<CallbackEventInfo> events = listener.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].eventID, 2);
    EXPECT_EQ(events[1].eventID, 3);
    EXPECT_EQ(events[2].eventID, 4);
    EXPECT_EQ(events[0].dvrName, "Gate");
}

TEST(CallbackServerPort, PortInUseIsReportedOnceAndRetriedEveryTenSeconds) {
    foundation::FakeClock clock(1000);
    // Installed before the server is made and taken out after it is destroyed, so the server lives
    // wholly under the fake clock.
    foundation::ScopedClock installed(clock);
    // The holder binds without SO_REUSEADDR, as the server does, so the port is in use for it.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // The bind asked for port 0, so the port the kernel chose has to be read back before the
    // server can be sent to it.
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    RecordingListener listener;
    CallbackServer server{htonl(INADDR_LOOPBACK)};
    server.setListener(&listener);
    server.open(port);
    // The report is made within open(), so it can be read here without waiting.
    ASSERT_EQ(listener.errors(), std::vector<int>{EADDRINUSE});
    EXPECT_FALSE(server.isBound());
    server.start();

    // Still in use at the first retry: no second report of the same streak.
    clock.advance(CallbackServer::kBindRetryMs);
    clock.advance(CallbackServer::kBindRetryMs);
    ::close(holder);
    // The holder is closed now, so this is the first retry that can succeed.
    clock.advance(CallbackServer::kBindRetryMs);
    // The wait looks again at least every 50 ms, so it ends even though a successful bind adds
    // nothing to the listener.
    ASSERT_TRUE(listener.waitUntil([&] { return server.isBound(); }));
    EXPECT_EQ(server.boundPort(), port);
    EXPECT_EQ(listener.errors().size(), 1u);

    eventsend::EventSender sender(port);
    eventsend::EventFields fields;
    fields.name = "Late";
    sender.send(eventsend::formatEventDatagram(fields));
    ASSERT_TRUE(listener.waitForEvents(1));
    EXPECT_EQ(listener.events().at(0).dvrName, "Late");
    stopWithWatchdog(server);
}

TEST(CallbackServerPort, StopEndsAnIdleWaitAndAStoppedServerStartsAgain) {
    RecordingListener listener;
    CallbackServer server{htonl(INADDR_LOOPBACK)};
    server.setListener(&listener);
    server.open(0);
    server.start();
    // No datagram has been sent yet, so the stop has to end a wait that nothing else would end.
    stopWithWatchdog(server);
    server.open(0);
    ASSERT_TRUE(server.isBound());
    server.start();
    eventsend::EventSender sender(server.boundPort());
    // Default fields will do: only the delivery after the second start matters here.
    sender.send(eventsend::formatEventDatagram({}));
    ASSERT_TRUE(listener.waitForEvents(1));
    stopWithWatchdog(server);
    EXPECT_TRUE(listener.errors().empty());
}

// Whether a socket of ours can bind the UDP port on 127.0.0.1 now; binds port 0 when asked for
// a free one and answers the port it got.
std::uint16_t bindProbe(std::uint16_t port) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Stays 0 when the bind fails, so the answer equals the port asked for only if that port was
    // free.
    std::uint16_t bound = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        bound = ntohs(address.sin_port);
    }
    ::close(probe);
    return bound;
}

// The window's restart after a settings change: the old port is given up, and only the new
// one is heard.
TEST(CallbackServerPort, ARestartOnAnotherPortHearsOnlyTheNewOne) {
    RecordingListener listener;
    CallbackServer server{htonl(INADDR_LOOPBACK)};
    server.setListener(&listener);
    server.open(0);
    ASSERT_TRUE(server.isBound());
    const std::uint16_t oldPort = server.boundPort();
    server.start();
    eventsend::EventFields fields;
    fields.name = "Old";
    eventsend::EventSender(oldPort).send(eventsend::formatEventDatagram(fields));
    ASSERT_TRUE(listener.waitForEvents(1));

    // Probed while the server still holds the old port, so the kernel cannot hand out that same
    // number.
    const std::uint16_t newPort = bindProbe(0);
    ASSERT_NE(newPort, 0);
    ASSERT_NE(newPort, oldPort);
    stopWithWatchdog(server);
    server.open(newPort);
    ASSERT_EQ(server.boundPort(), newPort);
    server.start();
    EXPECT_EQ(bindProbe(oldPort), oldPort) << "the old port is still held";
    // Nobody listens on the old port: the kernel drops this one at once.
    fields.name = "Lost";
    eventsend::EventSender(oldPort).send(eventsend::formatEventDatagram(fields));
    fields.name = "New";
    eventsend::EventSender(newPort).send(eventsend::formatEventDatagram(fields));
    ASSERT_TRUE(listener.waitForEvents(2));
    // Stopped before the events are read, so none can be added afterwards. "Lost" was sent before
    // "New"; had it been heard, there would be three events instead of two.
    stopWithWatchdog(server);
    const std::vector<CallbackEventInfo> events = listener.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].dvrName, "New");
}

}  // namespace
}  // namespace notifier
