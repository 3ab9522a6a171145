// The protocol core against the in-process recorder simulator: how fast 64 sessions log in,
// how long one alive-checker pass over 192 sessions takes, and what 64 idle sessions cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "network/protocol/ClientFacade.h"
#include "network/protocol/SessionAliveChecker.h"
#include "network/session/SelectDispatcher.h"
#include "tools/recsim/Simulator.h"

namespace {

using namespace network;
using Clock = std::chrono::steady_clock;

// Records when each handle logged in.
class TimingFacade : public ClientFacade {
public:
    TimingFacade(int sessions, Dispatcher& dispatcher) : ClientFacade(sessions, dispatcher) {}
    // Stops before the members below are destroyed, because the callbacks overridden here use the
    // mutex and the vector. By the time the base destructor runs, those are gone. The benchmarks
    // that call stop() themselves reach it a second time here.
    ~TimingFacade() override { stop(); }

    void onDisconnected(int, const SessionEvent*, void*) override {}
    bool acceptProfiles(const ProfileList& profiles) override { return profiles.contains(kProfileLive); }
    bool acceptProduct(const ProductInfo&) override { return true; }
    bool acceptOem(const RemoteOemInfo&) override { return true; }
    void onConnected(int, void*) override {}
    void onLoginOk(int, const LoginResult&) override {
        std::lock_guard lock(_mutex);
        // The time is read while the lock is held, so the entries are in ascending order and the
        // last one is the latest login. BM_Protocol_ConnectStorm relies on this when it uses
        // times.back().
        _loggedIn.push_back(Clock::now());
        _changed.notify_all();
    }
    // Failed logins are not recorded, so if one session of 64 fails, waitForLogins(64) runs its
    // full 10 s and returns 63 times.
    void onLoginFailed(int, const LoginResult&) override {}
    void onFin(int, const FinOption&) override {}
    void onSystemInfo(int, const RemoteSystemInfo&) override {}
    void onProductInfo(int, const ProductInfo&) override {}
    ClientPacketAnalyzer& analyzer() override { return _analyzer; }

    // The log-in times, once n sessions have logged in (or after 10 s).
    std::vector<Clock::time_point> waitForLogins(std::size_t n) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _loggedIn.size() >= n; });
        return _loggedIn;
    }

private:
    ClientPacketAnalyzer _analyzer;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Clock::time_point> _loggedIn;
};

SessionTarget targetOf(const recsim::Simulator& simulator, int recorder) {
    return SessionTarget("127.0.0.1", simulator.livePort(recorder), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
}

void BM_Protocol_ConnectStorm(benchmark::State& state) {
    recsim::Simulator simulator(64);
    simulator.start();
    std::vector<double> all;
    double total = 0;
    for (auto _ : state) {
        // A new dispatcher and facade per iteration make all 64 sessions connect from scratch,
        // while the simulator is shared. The facade is declared second, so it is destroyed before
        // the dispatcher it refers to.
        SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
        TimingFacade facade(64, dispatcher);
        facade.start();
        // One start time serves all 64 sessions, so a later session's figure includes the time
        // spent issuing the connects before it.
        const auto start = Clock::now();
        for (int recorder = 0; recorder < 64; ++recorder) {
            facade.connect(targetOf(simulator, recorder), nullptr);
        }
        const std::vector<Clock::time_point> times = facade.waitForLogins(64);
        for (const auto& at : times) {
            all.push_back(std::chrono::duration<double, std::milli>(at - start).count());
        }
        // Keeps the slowest iteration's time to the last login, not an average.
        total = std::max(total, std::chrono::duration<double, std::milli>(times.back() - start).count());
        state.counters["logged_in"] = static_cast<double>(times.size());
        facade.stop();
    }
    std::sort(all.begin(), all.end());
    // With all logins done, ten iterations give 640 times, so the sorted entries at index 320 and
    // 633 are reported.
    state.counters["p50_ms"] = all[all.size() / 2];
    state.counters["p99_ms"] = all[all.size() * 99 / 100];
    state.counters["max_ms"] = all.back();
    state.counters["total_ms"] = total;
}
// Real time is used because the work happens on other threads and in waiting, which the CPU time
// of the benchmark thread would not show.
BENCHMARK(BM_Protocol_ConnectStorm)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Protocol_AlivePassOver192Sessions(benchmark::State& state) {
    recsim::Simulator simulator(64);
    simulator.start();
    // Declared before the facades so that the dispatchers outlive them. Holding both through
    // unique_ptr keeps their addresses fixed while the vectors grow, which matters because a
    // facade is given a reference to its dispatcher.
    std::vector<std::unique_ptr<SelectDispatcher>> dispatchers;
    std::vector<std::unique_ptr<TimingFacade>> facades;
    for (int f = 0; f < 3; ++f) {
        dispatchers.push_back(std::make_unique<SelectDispatcher>(64, 0, "Live Dispatcher", 1));
        facades.push_back(std::make_unique<TimingFacade>(64, *dispatchers.back()));
        facades.back()->start();
        for (int recorder = 0; recorder < 64; ++recorder) {
            facades.back()->connect(targetOf(simulator, recorder), nullptr);
        }
    }
    // The waits start after all 192 connects are issued, so the three groups log in side by side
    // instead of one after another.
    for (auto& facade : facades) {
        facade->waitForLogins(64);
    }
    SessionAliveChecker& checker = SessionAliveChecker::instance();
    // Reports how many sessions the shared checker really holds, so a timing taken with fewer than
    // 192 can be recognised.
    state.counters["sessions"] = static_cast<double>(checker.size());
    for (auto _ : state) {
        checker.pass();
    }
    facades.clear();
}
BENCHMARK(BM_Protocol_AlivePassOver192Sessions)->UseRealTime()->Unit(benchmark::kMicrosecond);

using bench::residentKiB;

void BM_Protocol_MemoryOf64IdleSessions(benchmark::State& state) {
    recsim::Simulator simulator(64);
    simulator.start();
    long growth = 0;
    for (auto _ : state) {
        // The simulator is already running, so its start-up is not counted. Its share of the 64
        // sessions is, because both ends live in this process.
        const long before = residentKiB();
        SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
        TimingFacade facade(64, dispatcher);
        facade.start();
        for (int recorder = 0; recorder < 64; ++recorder) {
            facade.connect(targetOf(simulator, recorder), nullptr);
        }
        facade.waitForLogins(64);
        // Read before stop(), while the sessions are still open.
        growth = residentKiB() - before;
        facade.stop();
    }
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}
// A single iteration, because a second one could reuse memory freed by the first and show too
// little growth.
BENCHMARK(BM_Protocol_MemoryOf64IdleSessions)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
