#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/BlockingQueue.h"
#include "network/protocol/live/LiveClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/recsim/Simulator.h"

// The live path under load: the live client as the screen control runs it (the "Live
// Dispatcher" with 64 sessions, the 0x80000-byte media queue, the media dispatcher with its
// 0x40000-byte block size, a headless window) with a listener that only counts, against
// recorders of the simulator. The load benchmark (network_live_load) and its short correctness
// run in CTest share it.
namespace liveload {

inline constexpr int kMostSessions = network::LiveClient::kSessions;
inline constexpr int kMostCameras = 16;

// CLOCK_MONOTONIC in microseconds, the clock of the simulator's item 7.
std::uint64_t monotonicMicros();

// Counts what reaches the control's listener, per session (an index bound to the handle) and
// camera: frames, coded bytes, the last id and every id out of sequence; the time from the
// simulator's send (item 7) to the listener; the largest packet. It can sleep per frame to play
// a slow decoder. Nothing is allocated per frame. Every count may be read from any thread.
class CountingListener final : public network::ILiveListener {
public:
    struct Count {
        std::uint64_t frames = 0;
        std::uint64_t bytes = 0;  // coded data
        std::uint64_t lastId = 0;
        std::uint64_t gaps = 0;      // an id more than one above the last
        std::uint64_t reorders = 0;  // an id not above the last
    };
    struct Latency {
        std::uint64_t count = 0;
        double p50 = 0;  // microseconds
        double p99 = 0;
        double max = 0;
    };

    CountingListener();

    // Frames of the handle count under the index (0 to 63); bind before its frames can come.
    void bind(int index, int handle);
    Count count(int index, int camera) const;
    // Over every session and camera; bytes as they came on the wire (packet header, frame
    // header and payload).
    std::uint64_t frames() const { return _frames.load(std::memory_order_relaxed); }
    std::uint64_t wireBytes() const { return _wireBytes.load(std::memory_order_relaxed); }
    // The largest type 257 packet seen, header included.
    std::uint64_t largestPacket() const { return _largestPacket.load(std::memory_order_relaxed); }
    // Frames of handles never bound, or without one camera's channel mask.
    std::uint64_t strays() const { return _strays.load(std::memory_order_relaxed); }

    // Sleeps this long in every frame callback (0: not at all).
    void setDelay(std::chrono::microseconds delay) { _delayMicros.store(delay.count()); }
    // Starts the latency figures afresh.
    void resetLatency();
    Latency latency() const;

    void onAudioFrame(int handle, const codec::MediaFrame& frame) override;
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override;
    void onAudioStopped(int, foundation::BitMask32) override {}

private:
    struct Slot {
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> bytes{0};
        std::atomic<std::uint64_t> lastId{0};
        std::atomic<std::uint64_t> gaps{0};
        std::atomic<std::uint64_t> reorders{0};
    };
    // 10 µs bins up to 1 s; later ones go to the last bin and the maximum.
    static constexpr std::size_t kBins = 100000;
    static constexpr std::uint64_t kBinMicros = 10;

    int indexOf(int handle) const;

    std::array<std::atomic<int>, kMostSessions> _handles;
    std::unique_ptr<std::array<Slot, kMostSessions * kMostCameras>> _slots;
    std::unique_ptr<std::array<std::atomic<std::uint32_t>, kBins>> _bins;
    std::atomic<std::uint64_t> _latencyCount{0};
    std::atomic<std::uint64_t> _latencyMax{0};
    std::atomic<std::uint64_t> _frames{0};
    std::atomic<std::uint64_t> _wireBytes{0};
    std::atomic<std::uint64_t> _largestPacket{0};
    std::atomic<std::uint64_t> _strays{0};
    std::atomic<std::int64_t> _delayMicros{0};
};

// The simulator of a load: recorders with cameras on their live ports streaming the stream.
struct LoadOptions {
    int recorders = 8;
    int cameras = 1;
    bool paced = true;
    std::string streamPath;
    // Passed on as LiveOptions::received (the control-latency measure).
    std::function<void(int recorder, std::uint16_t type, int subtype,
                       std::chrono::steady_clock::time_point at)>
        received;
};
recsim::SimulatorOptions simulatorOptions(const LoadOptions& options);

// The live client as the control runs it, on the caller's thread as its UI thread: the caller
// pumps the window (pumpFor, pumpUntil), and the client's requests are made from that thread.
// It keeps, per connection, when it logged in and the reason it closed with.
class LoadClient final : private platform::IUiMessageHandler {
public:
    LoadClient();
    // Stops the client (its connections end), then the dispatcher and the queue go.
    ~LoadClient() override;
    LoadClient(const LoadClient&) = delete;
    LoadClient& operator=(const LoadClient&) = delete;

    // Connects to the live ports in order (index i = ports[i]); the handles, -1 for a refused
    // connect. Returns at once: wait for the logins with pumpUntil(allLoggedIn()).
    std::vector<int> connectAll(const std::vector<std::uint16_t>& ports, const std::string& password);
    std::function<bool()> allLoggedIn() const;
    // Asks every connection for the cameras of the mask.
    void setVideoMask(std::uint32_t mask);
    // Disconnects every connection as the user does and pumps until all have closed and their
    // session slots are free again.
    bool disconnectAll(std::chrono::milliseconds timeout);

    void pumpFor(std::chrono::milliseconds duration);
    // Pumps until the condition holds; false after the time-out.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    const std::vector<int>& handles() const { return _handles; }
    // When the connection of index i was asked for and when it logged in (zero before).
    std::chrono::steady_clock::time_point connectedAt(int index) const {
        return _connectAt[std::size_t(index)];
    }
    std::chrono::steady_clock::time_point loggedInAt(int index) const { return _loginAt[std::size_t(index)]; }
    // The reason the connection of index i closed with, -1 while it is open.
    int closedWith(int index) const { return _closedWith[std::size_t(index)]; }
    int closedCount() const;

    network::LiveClient& client() { return *_client; }
    CountingListener& listener() { return _listener; }
    netkit::BlockingQueue& queue() { return *_queue; }

private:
    void handleMessage(platform::UiMessage& message) override;
    int indexOf(int handle) const;

    platform::HeadlessUiLoop _window;
    CountingListener _listener;
    std::unique_ptr<network::SelectDispatcher> _dispatcher;
    std::unique_ptr<netkit::BlockingQueue> _queue;
    std::unique_ptr<network::LiveClient> _client;
    std::vector<int> _handles;
    std::vector<std::chrono::steady_clock::time_point> _connectAt;
    std::vector<std::chrono::steady_clock::time_point> _loginAt;
    std::vector<int> _closedWith;
};

// Sent against delivered, per recorder and camera, once the streams have stopped.
struct Tally {
    std::uint64_t sent = 0;
    std::uint64_t delivered = 0;
    std::uint64_t lost = 0;          // sent and never delivered, over the cameras
    std::uint64_t gaps = 0;          // ids skipped
    std::uint64_t reorders = 0;      // ids not above the last
    std::uint64_t idMismatches = 0;  // cameras whose last delivered id is not their last sent
};
Tally tally(const recsim::Simulator& simulator, const CountingListener& listener, int recorders, int cameras);

// Stops every camera (mask 0) and pumps until each camera has delivered what its recorder sent,
// or the time-out; the tally after it.
Tally stopAndSettle(recsim::Simulator& simulator, LoadClient& client, int recorders, int cameras,
                    std::chrono::milliseconds timeout);

}  // namespace liveload
