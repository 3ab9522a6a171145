// Discovery as the window runs it, over the fake DNS-SD table with real pipes: announcements
// are read when the browse socket becomes readable, a resolve keeps the window's timers
// running while browse answers wait until it ends, and stop lets go of everything.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "monitor/qt/QtDiscovery.h"
#include "seams/IZeroconfServiceBrowserListener.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "tests/monitor/FakeDnsSd.h"
#include "tests/support/HangGuard.h"
#include "tests/support/monitor/FakeDnsSdLibrary.h"

namespace monitor {
namespace {

using testing::FakeDnsSd;
using testing::ResolveAnswer;

// Writes each callback into a vector the test owns, one line per service in the order reported.
// Because tests push lines of their own into the same vector, one comparison can prove how browser
// events and test steps were interleaved.
class EventLog final : public IZeroconfServiceBrowserListener {
public:
    // Held by reference, so the vector must outlive the listener; the fixture and the tests
    // declare the log before the listener for that reason.
    std::vector<std::string>& log;
    explicit EventLog(std::vector<std::string>& into) : log(into) {}
    void onServicesFound(std::span<ZeroconfService* const> services) override {
        for (const ZeroconfService* service : services) {
            log.push_back("found " + service->name());
        }
    }
    void onServicesLost(std::span<ZeroconfService* const> services) override {
        for (const ZeroconfService* service : services) {
            log.push_back("lost " + service->name());
        }
    }
};

// Joins the service names with commas in the order of the list, so one string compares both
// content and order: services A and B give "A,B", and an empty list gives an empty string.
struct ListenerNames {
    static std::string of(const std::vector<ZeroconfService*>& services) {
        std::string text;
        for (const ZeroconfService* service : services) {
            text += (text.empty() ? "" : ",") + service->name();
        }
        return text;
    }
};

// Runs the event loop until done() holds or the hang guard ends; answers done().
bool runUntil(const std::function<bool()>& done) {
    // The browse socket and the timers are served only while an event loop runs, so a test that
    // merely slept would never see an announcement. A 1 ms timer tests the condition inside the
    // loop, and a second timer ends the wait if the condition never comes true.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    guard.start(network::testing::hangGuard(std::chrono::milliseconds(10000)));
    // The condition may hold already, and then the loop is not entered at all.
    if (!done()) {
        loop.exec();
    }
    // Asked once more because the loop ends in two ways: after the guard quits it the answer is
    // normally false, which the caller's ASSERT_TRUE reports.
    return done();
}

class QtDiscoveryTest : public ::testing::Test {
protected:
    // The listener joins before the start, so the first announcement cannot pass unrecorded. The
    // start is checked with EXPECT_TRUE because GoogleTest's ASSERT macros return from the
    // function, which a constructor does not allow.
    QtDiscoveryTest() {
        discovery.browser().addListener(listener);
        EXPECT_TRUE(discovery.start());
    }
    // Runs before the members are destroyed, so browser and listener both still exist when they
    // are parted.
    ~QtDiscoveryTest() override { discovery.browser().removeListener(listener); }

    // Order matters here: members are destroyed in reverse, so discovery goes first, while the
    // fake, the log and the listener it may still use are alive.
    FakeDnsSd fake;
    std::vector<std::string> log;
    EventLog listener{log};
    QtDiscovery discovery{std::make_unique<Zeroconf>(FakeDnsSd::table()), std::chrono::milliseconds(5)};
};

TEST_F(QtDiscoveryTest, AnnouncementsAreReadWhenTheBrowseSocketIsReadable) {
    fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "Recorder One"}});
    ASSERT_TRUE(runUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"found Recorder One"});
    ASSERT_EQ(discovery.browser().found().size(), 1u);

    // Scripted before the resolve, which takes its answer from here: error 0, host, port and TXT
    // record. The entry v=4 is where the camera count of 4 checked below comes from.
    fake.resolveScript = {ResolveAnswer{0, "rec1.local.", 9000, testing::txtRecord({"v=4"})}};
    ZeroconfService& service = *discovery.browser().found()[0];
    EXPECT_TRUE(service.resolve());
    EXPECT_EQ(service.site().getAddress(), "rec1.local.");
    EXPECT_EQ(service.site().getCameraCount(), 4);
}

TEST_F(QtDiscoveryTest, AResolveKeepsTheWindowsTimersRunningAndHoldsBrowseAnswersBack) {
    fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "Silent"}});
    ASSERT_TRUE(runUntil([&] { return !log.empty(); }));
    log.clear();

    // Stands in for the window's own timers: it counts only if the resolve lets events through
    // while it waits.
    int ticks = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&ticks] { ++ticks; });
    window.start(1);
    QTimer announceDuring;
    announceDuring.setSingleShot(true);
    QObject::connect(&announceDuring, &QTimer::timeout, [&] {
        log.push_back("announced");
        fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "Late"}});
    });
    // A zero timer fires on the next pass of an event loop. Nothing runs one between here and the
    // resolve, so the announcement is bound to fall inside the resolve's wait.
    announceDuring.start(0);

    ZeroconfService& silent = *discovery.browser().found()[0];
    EXPECT_FALSE(silent.resolve());  // never answers: all passes run
    // Marks the end of the resolve in the same log, so the position of "found Late" shows whether
    // the browse answer was held back.
    log.push_back("resolve ended");
    EXPECT_GE(ticks, 1);
    // Three lines are due: the two markers and the held answer. Had the answer been read during
    // the resolve, "found Late" would stand before "resolve ended" and the comparison would fail.
    ASSERT_TRUE(runUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"announced", "resolve ended", "found Late"}));
}

TEST_F(QtDiscoveryTest, StopLetsGoOfTheBrowseAndItsRecords) {
    fake.announce({{dnssd::kDNSServiceFlagsAdd, 1, "A"}});
    ASSERT_TRUE(runUntil([&] { return !log.empty(); }));
    // Stopping also reports what was known as lost, so the log grows from "found A" to "found A",
    // "lost A" without any removal being announced.
    discovery.stop();
    EXPECT_FALSE(discovery.browser().running());
    EXPECT_TRUE(discovery.browser().found().empty());
    EXPECT_EQ(log.back(), "lost A");
    // Counts the references still open in the fake; zero means the browse was given back as well.
    EXPECT_EQ(fake.liveRefs, 0);
}

TEST(QtDiscoveryLibraryTest, TheLibraryTheEnvironmentNamesIsLoadedAndBrowsedThrough) {
    ::setenv("TORVO_DNSSD_LIBRARY", FAKEDNSSD_PATH, 1);
    // Collects what the loader reports; it must stay empty when the library loads.
    std::vector<std::string> lines;
    // The variable has to be set before libraryPath() is called here, and it is taken away right
    // after so that later tests in the process do not see it.
    auto zeroconf = std::make_unique<Zeroconf>(Zeroconf::libraryPath(),
                                               [&lines](std::string_view line) { lines.emplace_back(line); });
    ::unsetenv("TORVO_DNSSD_LIBRARY");
    ASSERT_NE(zeroconf->api(), nullptr);
    EXPECT_TRUE(lines.empty());
    // Loaded by name as the program loads Avahi's: the same copy the program browses through.
    const testing::FakeDnsSdLibrary library(FAKEDNSSD_PATH);

    // Log and listener live outside the inner block, so they outlast the discovery that reports to
    // them, and the block's end destroys the discovery before the last reference count is read.
    std::vector<std::string> log;
    EventLog listener(log);
    {
        QtDiscovery discovery(std::move(zeroconf), std::chrono::milliseconds(5));
        discovery.browser().addListener(listener);
        ASSERT_TRUE(discovery.start());
        // In DNS-SD the MoreComing flag says that another answer is already queued. The second
        // announcement comes without it and ends the batch; both must be found, in the order
        // announced.
        library.announce(dnssd::kDNSServiceFlagsAdd | dnssd::kDNSServiceFlagsMoreComing, 1, "Recorder One");
        library.announce(dnssd::kDNSServiceFlagsAdd, 2, "Recorder Two");
        ASSERT_TRUE(runUntil([&] { return log.size() == 2; }));
        EXPECT_EQ(log, (std::vector<std::string>{"found Recorder One", "found Recorder Two"}));

        library.scriptResolve("rec1.local.", 9000, testing::txtRecord({"v=4", "a=2"}));
        ZeroconfService& one = *discovery.browser().found()[0];
        ASSERT_TRUE(one.resolve());
        EXPECT_EQ(one.site().getAddress(), "rec1.local.");
        EXPECT_EQ(one.site().getPlaybackPort(), 9001);
        EXPECT_EQ(one.site().getCameraCount(), 4);
        // The resolve has let go of its reference by now; the one left belongs to the browse,
        // which is still running.
        EXPECT_EQ(library.liveRefs(), 1);

        // Flags without the Add bit mean in DNS-SD that the service has gone, so this takes back
        // the first recorder and leaves only the second.
        library.announce(0, 1, "Recorder One");
        ASSERT_TRUE(runUntil([&] { return log.size() == 3; }));
        EXPECT_EQ(log.back(), "lost Recorder One");
        EXPECT_EQ(ListenerNames::of(discovery.browser().found()), "Recorder Two");
        discovery.browser().removeListener(listener);
    }
    EXPECT_EQ(library.liveRefs(), 0);
}

TEST(QtDiscoveryLibraryTest, WithoutADaemonTheBrowseFailsAndDiscoveryStaysOff) {
    ::setenv("FAKEDNSSD_BROWSE_ERROR", "-65563", 1);
    QtDiscovery discovery(std::make_unique<Zeroconf>(FAKEDNSSD_PATH, [](std::string_view) {}));
    // The error variable stays set through the start, which has to fail on it, and is removed
    // afterwards so that other tests can browse.
    EXPECT_FALSE(discovery.start());
    ::unsetenv("FAKEDNSSD_BROWSE_ERROR");
    EXPECT_FALSE(discovery.browser().running());
}

TEST(QtDiscoveryLibraryTest, WithoutTheLibraryDiscoveryStaysOff) {
    // The path does not exist, so no library can be loaded. Constructing must still succeed; the
    // failure shows only as a false start and an empty list.
    QtDiscovery discovery(std::make_unique<Zeroconf>("/nonexistent/libdns_sd.so.1", [](std::string_view) {}));
    EXPECT_FALSE(discovery.start());
    EXPECT_TRUE(discovery.browser().found().empty());
}

}  // namespace
}  // namespace monitor
