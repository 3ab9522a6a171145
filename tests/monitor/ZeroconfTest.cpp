// Recorder discovery over a fake DNS-SD table: the batch rule of the browse (lost, then found,
// once per batch; withdrawals matched by name and interface), the resolve's wait (answers only
// once a callback filled the site, 51 passes at most, one resolve of a record at a time) and
// its reading of crafted answers (TXT counts held to 0..16, long values kept, invalid UTF-8
// repaired, ports that leave no playback or setup port refused). The library loader is tried
// on libraries that are missing or lack the functions; no test loads the real one, whose
// daemon would browse the real network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "seams/IResolveWaiter.h"
#include "seams/IZeroconfServiceBrowserListener.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "seams/ZeroconfServiceBrowser.h"
#include "tests/monitor/FakeDnsSd.h"
#include "tests/support/TraceCapture.h"

namespace monitor {
namespace {

using testing::BrowseAnswer;
using testing::CountingWaiter;
using testing::FakeDnsSd;
using testing::ResolveAnswer;
using testing::txtRecord;

// An answer with this flag announces a recorder, and one without it withdraws the recorder. kMore
// says that further answers belong to the same batch, so the first answer without it closes the
// batch.
constexpr dnssd::DNSServiceFlags kAdd = dnssd::kDNSServiceFlagsAdd;
constexpr dnssd::DNSServiceFlags kMore = dnssd::kDNSServiceFlagsMoreComing;

// Each call as one line: "lost A@1,B@2" or "found C@1".
class ListenerLog final : public IZeroconfServiceBrowserListener {
public:
    std::vector<std::string> calls;

    void onServicesFound(std::span<ZeroconfService* const> services) override {
        calls.push_back("found " + names(services));
    }
    void onServicesLost(std::span<ZeroconfService* const> services) override {
        calls.push_back("lost " + names(services));
    }

    static std::string names(std::span<ZeroconfService* const> services) {
        std::string text;
        for (const ZeroconfService* service : services) {
            text +=
                (text.empty() ? "" : ",") + service->name() + "@" + std::to_string(service->interfaceIndex());
        }
        return text;
    }
};

// Each test starts with a running browse and one listener, so the fake already counts one live
// reference. Answers queued with fake.announce reach the browser only when processResult is
// called.
class ZeroconfTest : public ::testing::Test {
protected:
    ZeroconfTest() {
        browser.addListener(listener);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is only recorded here.
        EXPECT_TRUE(browser.start());
    }

    std::string foundNames() const { return ListenerLog::names(browser.found()); }

    // Announces one recorder in a batch of its own and answers its record.
    ZeroconfService& announced(const std::string& name, std::uint32_t interfaceIndex = 1) {
        fake.announce({{kAdd, interfaceIndex, name}});
        EXPECT_TRUE(browser.processResult());
        // A new record goes to the end of the list. The reference is good until that record is
        // withdrawn or the browse stops, since either deletes it.
        return *browser.found().back();
    }

    FakeDnsSd fake;
    Zeroconf zeroconf{FakeDnsSd::table()};
    CountingWaiter waiter;
    foundation::testing::TraceCapture trace;
    // Outlives the browser, which tells it of the loss of every record when it stops.
    ListenerLog listener;
    // The 7 milliseconds are the length of one resolve pass, which the resolve test finds again in
    // the waiter.
    ZeroconfServiceBrowser browser{zeroconf, waiter, std::chrono::milliseconds(7)};
};

// Interface 0 stands for every interface in DNS-SD, and a missing domain leaves the choice of
// domains to the daemon.
TEST_F(ZeroconfTest, BrowsesForTheRecorderTypeOnEveryInterfaceInTheDefaultDomains) {
    ASSERT_EQ(fake.browses.size(), 1u);
    EXPECT_EQ(fake.browses[0].interfaceIndex, 0u);
    EXPECT_EQ(fake.browses[0].type, "_brisca-dvr._tcp");
    EXPECT_FALSE(fake.browses[0].domain.has_value());
    EXPECT_GE(browser.socket(), 0);
}

// Listeners hear the losses before the finds, so a recorder replaced within one batch is dropped
// before its successor arrives. Records are told apart by name and interface together.
TEST_F(ZeroconfTest, EachBatchTellsTheLostThenTheFoundOnceAfterItsLastAnswer) {
    struct BatchCase {
        const char* behaviour;
        std::vector<BrowseAnswer> before;  // answered in batches of their own first
        std::vector<BrowseAnswer> batch;
        std::vector<std::string> calls;  // of the batch
        std::string found;               // afterwards
    };
    // Order within a batch decides the result. Flap is announced and then withdrawn, so it is
    // reported neither as found nor as lost; Moved is withdrawn and then announced, so it is
    // reported as both. A withdrawal that matches no record is still told to the listeners, as
    // Never@1 shows.
    const std::vector<BatchCase> cases = {
        {"two adds and one removal, more coming on the first two",
         {{kAdd, 1, "Old"}},
         {{kAdd | kMore, 1, "A"}, {kAdd | kMore, 1, "B"}, {0, 1, "Old"}},
         {"lost Old@1", "found A@1,B@1"},
         "A@1,B@1"},
        {"a removal of a name never announced deletes nothing",
         {{kAdd, 1, "A"}},
         {{0, 1, "Never"}},
         {"lost Never@1"},
         "A@1"},
        {"one name on two interfaces is two records; losing one deletes only its own",
         {{kAdd | kMore, 1, "Twin"}, {kAdd, 2, "Twin"}},
         {{0, 2, "Twin"}},
         {"lost Twin@2"},
         "Twin@1"},
        {"an announcement withdrawn in its own batch is never handed over",
         {},
         {{kAdd | kMore, 1, "Flap"}, {kAdd | kMore, 1, "Stays"}, {0, 1, "Flap"}},
         {"found Stays@1"},
         "Stays@1"},
        {"a withdrawal and a new announcement of one name replace the record",
         {{kAdd, 1, "Moved"}},
         {{kMore, 1, "Moved"}, {kAdd, 1, "Moved"}},
         {"lost Moved@1", "found Moved@1"},
         "Moved@1"},
        {"an answer with an error changes nothing", {{kAdd, 1, "A"}}, {{kAdd, 1, "Bad", -65537}}, {}, "A@1"},
        {"without more coming every answer is a batch",
         {},
         {{kAdd, 1, "A"}, {kAdd, 1, "B"}},
         {"found A@1", "found B@1"},
         "A@1,B@1"},
    };
    for (const BatchCase& one : cases) {
        SCOPED_TRACE(one.behaviour);
        // Stopping empties the list, so each case begins without the records of the one before.
        browser.stop();
        ASSERT_TRUE(browser.start());
        for (const BrowseAnswer& answer : one.before) {
            fake.announce({answer});
        }
        ASSERT_TRUE(browser.processResult());
        // Drops the calls made by the restart and by the preparing batches, so that only those of
        // the batch under test are compared.
        listener.calls.clear();
        fake.announce(one.batch);
        // One call works through all the queued answers, which is why two answers without kMore
        // give two separate found calls.
        ASSERT_TRUE(browser.processResult());
        EXPECT_EQ(listener.calls, one.calls);
        EXPECT_EQ(foundNames(), one.found);
    }
}

TEST_F(ZeroconfTest, ListenersSeeTheFoundRecordsThatStayInTheList) {
    fake.announce({{kAdd | kMore, 1, "A"}, {kAdd, 2, "B"}});
    std::vector<ZeroconfService*> handed;
    struct Keeper final : IZeroconfServiceBrowserListener {
        std::vector<ZeroconfService*>& kept;
        explicit Keeper(std::vector<ZeroconfService*>& into) : kept(into) {}
        void onServicesFound(std::span<ZeroconfService* const> services) override {
            // The pointers are copied out so that they can be compared after the call has
            // returned.
            kept.assign(services.begin(), services.end());
        }
        void onServicesLost(std::span<ZeroconfService* const>) override {}
    } keeper(handed);
    browser.addListener(keeper);
    ASSERT_TRUE(browser.processResult());
    // Comparing the pointers shows that listeners receive the browser's own records, in list
    // order, and not copies.
    EXPECT_EQ(handed, browser.found());
    // The keeper is destroyed before the fixture's browser, which still calls its listeners when
    // it stops, so it has to be removed here.
    browser.removeListener(keeper);
}

// The losses come in one call that names both records, and the listener can still read their names
// and interfaces during it.
TEST_F(ZeroconfTest, StopTellsTheListenersEveryFoundRecordIsLostAndReleasesTheBrowse) {
    fake.announce({{kAdd | kMore, 1, "A"}, {kAdd, 1, "B"}});
    ASSERT_TRUE(browser.processResult());
    listener.calls.clear();
    browser.stop();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"lost A@1,B@1"}));
    EXPECT_TRUE(browser.found().empty());
    EXPECT_EQ(browser.socket(), -1);
    EXPECT_EQ(fake.liveRefs, 0);
}

TEST_F(ZeroconfTest, AFailedBrowseCallLeavesDiscoveryOff) {
    // The fixture has already started a browse, so it is stopped first to let the next start reach
    // the failing call.
    browser.stop();
    fake.browseCallError = -65563;  // the daemon is not running
    EXPECT_FALSE(browser.start());
    EXPECT_FALSE(browser.running());
    EXPECT_FALSE(browser.processResult());
}

TEST_F(ZeroconfTest, ResolveFillsTheSiteFromTheAnswer) {
    ZeroconfService& service = announced("Recorder One", 3);
    // The id is taken before the resolve, to show below that filling the site does not give it a
    // new one.
    const std::string id = service.site().getId().text();
    fake.resolveScript = {ResolveAnswer{0, "rec1.local.", 9000, txtRecord({"v=4", "a=2"})}};
    ASSERT_TRUE(service.resolve());
    ASSERT_EQ(fake.resolves.size(), 1u);
    // The resolve asks on the interface the recorder was announced on and not on all of them, as
    // the browse does.
    EXPECT_EQ(fake.resolves[0].interfaceIndex, 3u);
    EXPECT_EQ(fake.resolves[0].name, "Recorder One");
    EXPECT_EQ(fake.resolves[0].type, "_brisca-dvr._tcp");
    EXPECT_EQ(fake.resolves[0].domain, "local.");
    const app::Site& site = service.site();
    EXPECT_EQ(site.getId().text(), id);
    EXPECT_EQ(site.getName(), "Recorder One");
    EXPECT_EQ(site.getAddress(), "rec1.local.");
    // The answer carries a single port. Playback and setup take the next two, so 9000 gives 9001
    // and 9002.
    EXPECT_EQ(site.getLivePort(), 9000);
    EXPECT_EQ(site.getPlaybackPort(), 9001);
    EXPECT_EQ(site.getSetupPort(), 9002);
    EXPECT_EQ(site.getCameraCount(), 4);
    EXPECT_EQ(site.getAudioCount(), 2);
    EXPECT_EQ(site.getUser(), "");
    EXPECT_EQ(site.getPassword(), "");
    EXPECT_FALSE(site.isAutoLogin());
    EXPECT_TRUE(service.resolved());
    EXPECT_FALSE(service.resolving());
    EXPECT_EQ(waiter.lastPass, std::chrono::milliseconds(7));
    EXPECT_EQ(waiter.depth, 0);
    EXPECT_EQ(fake.liveRefs, 1);  // the browse alone
}

// A missing key counts as 16, while a key without a readable number counts as 0. Digits are read
// up to the first other character, so "12abc" gives 12. Of two equal keys the later one counts,
// and a number too large for 64 bits still ends at 16.
TEST_F(ZeroconfTest, TxtCountsAreReadAsTheCRuntimeDoesAndHeldToSixteen) {
    struct TxtCase {
        std::vector<std::string> items;
        int cameras;
        int audios;
    };
    const std::vector<TxtCase> cases = {
        {{}, 16, 16},
        {{"v=4"}, 4, 16},
        {{"v=999", "a=0"}, 16, 0},
        {{"v=-3", "a=7"}, 0, 7},
        {{"v=12abc"}, 12, 16},
        {{"v=abc"}, 0, 16},
        {{"v"}, 0, 16},
        {{"v=1", "v=5"}, 5, 16},
        {{"v=99999999999999999999"}, 16, 16},
    };
    // One record is resolved again for every case, so values must not linger: after "a=7" the next
    // answer has no a, and the audio count goes back to 16.
    ZeroconfService& service = announced("R");
    for (const TxtCase& one : cases) {
        SCOPED_TRACE(::testing::PrintToString(one.items));
        fake.resolveScript = {ResolveAnswer{0, "r.local.", 9000, txtRecord(one.items)}};
        ASSERT_TRUE(service.resolve());
        EXPECT_EQ(service.site().getCameraCount(), one.cameras);
        EXPECT_EQ(service.site().getAudioCount(), one.audios);
    }
}

TEST_F(ZeroconfTest, LongValuesAreKeptWholeAndInvalidUtf8IsRepairedWhereItComesIn) {
    const std::string longValue(200, 'x');
    // The byte 0xFF never occurs in UTF-8 and becomes the replacement character, the bytes EF BF
    // BD. The literal is split because the e after \xff would otherwise be read as another hex
    // digit.
    ZeroconfService& service = announced(
        "Cam\xff"
        "era");
    EXPECT_EQ(service.name(),
              "Cam\xef\xbf\xbd"
              "era");
    fake.resolveScript = {ResolveAnswer{0, "r.local.", 9000, txtRecord({"note=" + longValue, "bad=\xc3"})}};
    ASSERT_TRUE(service.resolve());
    // The daemon knows the recorder by its original bytes, so a resolve with the repaired name
    // would ask for a different one. The record therefore keeps both forms.
    EXPECT_EQ(fake.resolves.back().name,
              "Cam\xff"
              "era");  // resolved by the name as announced
    EXPECT_EQ(service.txtValue("note"), longValue);
    // The value was a lone lead byte with nothing after it, so it is repaired in the same way as
    // the name.
    EXPECT_EQ(service.txtValue("bad"), "\xef\xbf\xbd");
    EXPECT_EQ(service.site().getName(),
              "Cam\xef\xbf\xbd"
              "era");

    // A DNS label holds at most 63 bytes, so this is the longest name a single label can carry.
    const std::string longName(63, 'n');
    EXPECT_EQ(announced(longName).name(), longName);
}

// Setup uses the port plus 2, which must still fit in 16 bits: 65533 gives 65535 and passes, while
// 65534 would give 65536. Port 0 is refused as well.
TEST_F(ZeroconfTest, PortsThatLeaveNoPlaybackOrSetupPortAreRefused) {
    struct PortCase {
        std::uint16_t port;
        bool resolves;
    };
    for (const PortCase one : {PortCase{9000, true}, PortCase{1, true}, PortCase{65533, true},
                               PortCase{65534, false}, PortCase{65535, false}, PortCase{0, false}}) {
        SCOPED_TRACE(one.port);
        ZeroconfService& service = announced("R" + std::to_string(one.port));
        // A copy, because a refused answer has to leave the site exactly as it was, with no field
        // already filled in.
        const app::Site before = service.site();
        fake.resolveScript = {ResolveAnswer{0, "r.local.", one.port, txtRecord({"v=4"})}};
        EXPECT_EQ(service.resolve(), one.resolves);
        EXPECT_EQ(service.resolved(), one.resolves);
        if (one.resolves) {
            EXPECT_EQ(service.site().getSetupPort(), one.port + 2);
        } else {
            EXPECT_TRUE(service.site() == before);
            EXPECT_TRUE(service.txt().empty());
        }
    }
}

// A wake alone proves nothing, so the wait goes on until a callback has run. An answer with an
// error also ends it at once, without using up the remaining passes.
TEST_F(ZeroconfTest, TheWaitEndsOnlyWithAnAnswerOrAfterTheLastPass) {
    const ResolveAnswer good{0, "r.local.", 9000, txtRecord({"v=4"})};
    // Apart from the error code this equals the good answer, so only the code can be the reason
    // for the refusal.
    ResolveAnswer failing = good;
    failing.error = -65537;
    struct WaitCase {
        const char* behaviour;
        // Each entry is what one wake brings. An empty entry is a wake without a callback, and
        // once the script has run out no more answers come.
        std::deque<std::optional<ResolveAnswer>> script;
        bool resolves;
        int passes;
    };
    const std::vector<WaitCase> cases = {
        {"an answer at the first wake", {good}, true, 1},
        {"a first wake that runs no callback, then the answer", {std::nullopt, good}, true, 2},
        {"an answer with an error", {failing}, false, 1},
        {"no answer at all", {}, false, ZeroconfService::kResolvePasses},
    };
    for (const WaitCase& one : cases) {
        SCOPED_TRACE(one.behaviour);
        ZeroconfService& service = announced("R");
        fake.resolveScript = one.script;
        // The waiter belongs to the fixture and keeps counting, so it is set back before each
        // case.
        waiter.passes = 0;
        // The trace is cleared for each case too, so the lines read after the loop come from the
        // last one, where no answer arrived.
        trace.clear();
        EXPECT_EQ(service.resolve(), one.resolves);
        EXPECT_EQ(waiter.passes, one.passes);
        EXPECT_EQ(service.resolved(), one.resolves);
        EXPECT_FALSE(service.resolving());
        EXPECT_EQ(waiter.depth, 0);
        EXPECT_EQ(fake.liveRefs, 1);
    }
    const std::vector<std::string> lines = trace.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RESOLVING FAILED!"), lines.end());
}

// The call itself is refused, so the wait is never entered: there are no passes, and the record is
// not left marked as resolving.
TEST_F(ZeroconfTest, AFailedResolveCallIsTracedAndAnswersFalse) {
    ZeroconfService& service = announced("R");
    fake.resolveCallError = -65541;
    EXPECT_FALSE(service.resolve());
    EXPECT_EQ(waiter.passes, 0);
    EXPECT_EQ(waiter.depth, 0);
    EXPECT_FALSE(service.resolving());
    const std::vector<std::string> lines = trace.lines();
    // The code is traced as an unsigned number, so -65541 appears as 4294901755 where int has 32
    // bits.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "ERROR: " + std::to_string(static_cast<unsigned>(-65541))),
        lines.end());
}

// The nested call is made from inside the wait of the first. It is turned away before it reaches
// the daemon or the waiter, so one resolve call and one begun wait are all that is recorded, and
// the outer resolve still succeeds.
TEST_F(ZeroconfTest, ASecondResolveOfTheSameRecordDuringTheWaitAnswersFalseAtOnce) {
    ZeroconfService& service = announced("R");
    ZeroconfService& other = announced("Other");
    std::vector<bool> nested;
    waiter.duringPass = [&] {
        if (nested.empty()) {
            nested.push_back(service.resolve());
            nested.push_back(service.resolving());
            waiter.duringPass = nullptr;
        }
    };
    // The empty first wake keeps the outer resolve waiting while the nested calls are made; the
    // answer comes with the second.
    fake.resolveScript = {std::nullopt, ResolveAnswer{0, "r.local.", 9000, {}}};
    EXPECT_TRUE(service.resolve());
    EXPECT_EQ(nested, (std::vector<bool>{false, true}));
    EXPECT_EQ(fake.resolves.size(), 1u);
    EXPECT_EQ(waiter.resolvesBegun, 1);
    EXPECT_FALSE(other.resolving());
}

// The resolve has to notice after the wait that its record is gone and return without touching it.
// It gives up after that one pass instead of waiting out the rest.
TEST_F(ZeroconfTest, ABrowseStoppedDuringAResolveEndsTheResolveWithoutItsRecord) {
    ZeroconfService& service = announced("R");
    // The window may close while a resolve waits: the browse stops and deletes the record.
    waiter.duringPass = [&] {
        waiter.duringPass = nullptr;
        browser.stop();
    };
    EXPECT_FALSE(service.resolve());
    EXPECT_EQ(waiter.passes, 1);
    EXPECT_EQ(waiter.depth, 0);
    // The record no longer exists, so from here on only the waiter, the listener and the fake are
    // examined. The zero below covers both the browse's reference and the resolve's.
    EXPECT_EQ(listener.calls.back(), "lost R@1");
    EXPECT_EQ(fake.liveRefs, 0);
}

// The first path cannot be opened at all. The second is the C library, which loads but has no
// DNS-SD functions, so it reaches the later check for each function by name.
TEST(ZeroconfLibraryTest, AMissingLibraryOrFunctionTurnsDiscoveryOffWithOneLine) {
    struct LibraryCase {
        const char* path;
        const char* says;
    };
    for (const LibraryCase one : {LibraryCase{"/nonexistent/libdns_sd.so.1", "not loaded"},
                                  LibraryCase{"libc.so.6", "lacks DNSServiceBrowse"}}) {
        SCOPED_TRACE(one.path);
        ::unsetenv("AVAHI_COMPAT_NOWARN");
        std::vector<std::string> lines;
        Zeroconf zeroconf(one.path, [&lines](std::string_view line) { lines.emplace_back(line); });
        // Without its functions the object still exists, and the empty table is what the browser
        // has to check for.
        EXPECT_EQ(zeroconf.api(), nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(one.says), std::string::npos) << lines[0];
        // The variable was removed before construction, so a value found here was set by the
        // constructor, even though the loading failed.
        ASSERT_NE(std::getenv("AVAHI_COMPAT_NOWARN"), nullptr);
        EXPECT_STREQ(std::getenv("AVAHI_COMPAT_NOWARN"), "1");

        CountingWaiter waiter;
        // A browser without a table must refuse to start and still answer its queries with an
        // empty list and no socket, so callers need no separate check for a missing library.
        ZeroconfServiceBrowser browser(zeroconf, waiter);
        EXPECT_FALSE(browser.start());
        EXPECT_TRUE(browser.found().empty());
        EXPECT_EQ(browser.socket(), -1);
    }
}

// The environment is read on every call, as the answer changes with each change of the variable
// within this one test.
TEST(ZeroconfLibraryTest, TheLibraryIsNamedByTheEnvironmentOrElseAvahisCompatibilityLibrary) {
    ::setenv("TORVO_DNSSD_LIBRARY", "/opt/fake/libdns_sd.so", 1);
    EXPECT_EQ(Zeroconf::libraryPath(), "/opt/fake/libdns_sd.so");
    ::setenv("TORVO_DNSSD_LIBRARY", "", 1);
    EXPECT_EQ(Zeroconf::libraryPath(), "libdns_sd.so.1");
    ::unsetenv("TORVO_DNSSD_LIBRARY");
    EXPECT_EQ(Zeroconf::libraryPath(), "libdns_sd.so.1");
}

}  // namespace
}  // namespace monitor
