/*
 * Puts live video load on a client and measures what comes through. LoadClient opens one session
 * per port and ties each handle to an index in CountingListener, whose onVideoFrame counts frames,
 * skipped or repeated ids and latency in atomics that a test can read while the load runs. Logins
 * and closings take another path, as window messages that handleMessage records, so a test has to
 * pump the window while it waits. tally sets the simulator's sent figures against the listener's,
 * and stopAndSettle repeats it until the two agree and hold still, or time runs out.
 */
#include "tests/support/LiveLoad.h"

#include <time.h>

#include <algorithm>
#include <thread>

#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveMessages.h"

namespace liveload {

using Clock = std::chrono::steady_clock;

// onVideoFrame subtracts a frame's send stamp from this value, so the stamps must come from the
// same clock, in microseconds.
std::uint64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// ---- CountingListener

CountingListener::CountingListener()
    : _slots(std::make_unique<std::array<Slot, kMostSessions * kMostCameras>>()),
      _bins(std::make_unique<std::array<std::atomic<std::uint32_t>, kBins>>()) {
    for (auto& handle : _handles) {
        handle.store(-1, std::memory_order_relaxed);
    }
    resetLatency();
}

// Frames of a handle not yet bound count as strays. The release store pairs with the acquire load
// in indexOf, which runs on the thread that delivers frames.
void CountingListener::bind(int index, int handle) {
    _handles[static_cast<std::size_t>(index)].store(handle, std::memory_order_release);
}

int CountingListener::indexOf(int handle) const {
    for (std::size_t i = 0; i < _handles.size(); ++i) {
        if (_handles[i].load(std::memory_order_acquire) == handle) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// frames is read first, with acquire, to pair with the release in onVideoFrame: the other fields
// are then at least as new as the frame count returned.
CountingListener::Count CountingListener::count(int index, int camera) const {
    const Slot& slot = (*_slots)[static_cast<std::size_t>(index * kMostCameras + camera)];
    Count count;
    count.frames = slot.frames.load(std::memory_order_acquire);
    count.bytes = slot.bytes.load(std::memory_order_relaxed);
    count.lastId = slot.lastId.load(std::memory_order_relaxed);
    count.gaps = slot.gaps.load(std::memory_order_relaxed);
    count.reorders = slot.reorders.load(std::memory_order_relaxed);
    return count;
}

// Restarts the latency figures alone; the frame, byte, gap and stray counts run on.
void CountingListener::resetLatency() {
    for (auto& bin : *_bins) {
        bin.store(0, std::memory_order_relaxed);
    }
    _latencyCount.store(0, std::memory_order_relaxed);
    _latencyMax.store(0, std::memory_order_relaxed);
}

CountingListener::Latency CountingListener::latency() const {
    Latency latency;
    latency.count = _latencyCount.load(std::memory_order_acquire);
    latency.max = static_cast<double>(_latencyMax.load(std::memory_order_relaxed));
    if (latency.count == 0) {
        return latency;
    }
    // Ranks of the median and the 99th percentile, counted from 1: 100 samples give 50 and 99, 10
    // samples give 5 and 10, and a single sample gives 1 for both.
    const std::uint64_t at50 = (latency.count + 1) / 2;
    const std::uint64_t at99 = (latency.count * 99 + 99) / 100;
    std::uint64_t seen = 0;
    bool have50 = false;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
        seen += (*_bins)[bin].load(std::memory_order_relaxed);
        // The upper edge of the bin: never below the real value.
        const double edge = static_cast<double>((bin + 1) * kBinMicros);
        if (!have50 && seen >= at50) {
            // The bin's edge can lie above the largest sample, so the maximum caps it.
            latency.p50 = std::min(edge, latency.max);
            have50 = true;
        }
        if (seen >= at99) {
            latency.p99 = std::min(edge, latency.max);
            break;
        }
    }
    // The walk can end short of the rank when a reset empties the bins after the count was read;
    // the maximum then stands in.
    if (latency.p99 == 0) {
        latency.p99 = latency.max;
    }
    return latency;
}

void CountingListener::onAudioFrame(int, const codec::MediaFrame&) {}

// lastId and the maxima are each read and then stored in separate steps, so calls must not
// overlap.
void CountingListener::onVideoFrame(int handle, const codec::MediaFrame& frame) {
    const std::uint64_t now = monotonicMicros();
    const int index = indexOf(handle);
    const int camera = frame.channel();
    // Checked before the slot is computed, since both numbers index the array. A stray enters
    // neither the totals nor the latency.
    if (index < 0 || camera < 0 || camera >= kMostCameras) {
        _strays.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Slot& slot = (*_slots)[static_cast<std::size_t>(index * kMostCameras + camera)];
    const std::uint64_t id = frame.id();
    const std::uint64_t last = slot.lastId.load(std::memory_order_relaxed);
    // After id 5, id 9 adds three gaps (6, 7 and 8). A late 7 then counts as a reorder, as a
    // repeated 9 would; lastId stays 9 and the gaps are not taken back.
    if (id <= last) {
        slot.reorders.fetch_add(1, std::memory_order_relaxed);
    } else {
        if (id > last + 1) {
            slot.gaps.fetch_add(id - last - 1, std::memory_order_relaxed);
        }
        slot.lastId.store(id, std::memory_order_relaxed);
    }
    slot.bytes.fetch_add(frame.dataSize(), std::memory_order_relaxed);
    // Counted last, with release, so that whoever sees this frame in the count also sees its bytes
    // and id.
    slot.frames.fetch_add(1, std::memory_order_release);

    const std::uint64_t packet = 8 + codec::MediaFrame::kHeaderSize + frame.payloadSize();
    _frames.fetch_add(1, std::memory_order_relaxed);
    _wireBytes.fetch_add(packet, std::memory_order_relaxed);
    if (packet > _largestPacket.load(std::memory_order_relaxed)) {
        _largestPacket.store(packet, std::memory_order_relaxed);
    }

    std::array<std::uint32_t, 3> words{};
    if (frame.itemWords(words)) {
        // The send time travels as two 32-bit words, high half first: 1 and 2 make 4294967298.
        const std::uint64_t sent = std::uint64_t{words[1]} << 32 | words[2];
        // A stamp ahead of now counts as 0 instead of wrapping to a huge unsigned value. Latencies
        // beyond the range all land in the last bin.
        const std::uint64_t micros = now > sent ? now - sent : 0;
        (*_bins)[std::min<std::size_t>(micros / kBinMicros, kBins - 1)].fetch_add(1,
                                                                                  std::memory_order_relaxed);
        if (micros > _latencyMax.load(std::memory_order_relaxed)) {
            _latencyMax.store(micros, std::memory_order_relaxed);
        }
        _latencyCount.fetch_add(1, std::memory_order_release);
    }
    // The sleep plays a slow listener. It comes after the measurement, so a frame's latency leaves
    // out its own delay.
    if (const std::int64_t delay = _delayMicros.load(std::memory_order_relaxed); delay > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
}

// ---- the simulator

recsim::SimulatorOptions simulatorOptions(const LoadOptions& options) {
    recsim::SimulatorOptions simulator;
    simulator.recorders = options.recorders;
    // The live options must exist before the lines below write through them.
    simulator.live.emplace();
    simulator.live->cameras = options.cameras;
    simulator.live->streamPath = options.streamPath;
    simulator.live->paced = options.paced;
    simulator.live->received = options.received;
    return simulator;
}

// ---- LoadClient

LoadClient::LoadClient()
    : _dispatcher(std::make_unique<network::SelectDispatcher>(kMostSessions, 0, "Live Dispatcher", 1)),
      _queue(std::make_unique<netkit::BlockingQueue>(0x80000, 0x7FFFFFFF)),
      _client(std::make_unique<network::LiveClient>(*_dispatcher)) {
    // The handler is set before the client starts, so that its first message already finds one.
    _window.setHandler(this);
    _client->start(_window, *_queue, 0x40000, _listener);
}

LoadClient::~LoadClient() {
    // The client holds references to the dispatcher and the queue, so it is stopped and destroyed
    // before either of them.
    _client->stop();
    _client.reset();
    _dispatcher.reset();
    _queue.reset();
}

std::vector<int> LoadClient::connectAll(const std::vector<std::uint16_t>& ports,
                                        const std::string& password) {
    // Starts a fresh round: -1 means no handle or not closed, and a default time point means not
    // logged in. allLoggedIn and disconnectAll test for these values.
    _handles.assign(ports.size(), -1);
    _connectAt.assign(ports.size(), Clock::time_point());
    _loginAt.assign(ports.size(), Clock::time_point());
    _closedWith.assign(ports.size(), -1);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        _connectAt[i] = Clock::now();
        const int handle = _client->connect(
            network::SessionTarget("127.0.0.1", ports[i], std::string(recsim::kDefaultUser), password),
            nullptr);
        _handles[i] = handle;
        if (handle >= 0) {
            _listener.bind(static_cast<int>(i), handle);
        }
    }
    return _handles;
}

// The result captures this, so it must not outlive the client. With no sessions it holds at once.
std::function<bool()> LoadClient::allLoggedIn() const {
    return [this] {
        return std::all_of(_loginAt.begin(), _loginAt.end(),
                           [](Clock::time_point at) { return at != Clock::time_point(); });
    };
}

void LoadClient::setVideoMask(std::uint32_t mask) {
    for (const int handle : _handles) {
        _client->updateVideoChannelMask(handle, foundation::BitMask32(mask));
    }
}

bool LoadClient::disconnectAll(std::chrono::milliseconds timeout) {
    _client->disconnectAll();
    // The session slot is given back just after the 10102 has been posted: a connect in
    // between would find all 64 slots taken.
    return pumpUntil(
        [this] {
            // Both parts are needed: the close message has been handled, and the client has let go
            // of the handle's channel.
            return std::all_of(_closedWith.begin(), _closedWith.end(),
                               [](int reason) { return reason >= 0; }) &&
                   std::all_of(_handles.begin(), _handles.end(),
                               [this](int handle) { return _client->channelOf(handle) < 0; });
        },
        timeout);
}

void LoadClient::pumpFor(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // Waits in slices of at most 10 ms. Under the last millisecond the cast gives 0, and the
        // loop polls until the end.
        _window.pumpOne(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                                 std::chrono::milliseconds(10)));
    }
}

bool LoadClient::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout, and the last pump is still followed by a test.
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        _window.pumpOne(std::chrono::milliseconds(5));
    }
    return true;
}

int LoadClient::closedCount() const {
    return static_cast<int>(
        std::count_if(_closedWith.begin(), _closedWith.end(), [](int r) { return r >= 0; }));
}

int LoadClient::indexOf(int handle) const {
    const auto found = std::find(_handles.begin(), _handles.end(), handle);
    return found == _handles.end() ? -1 : static_cast<int>(found - _handles.begin());
}

void LoadClient::handleMessage(platform::UiMessage& message) {
    const int index = indexOf(static_cast<int>(message.wParam));
    // connectAll replaces the handles, so a late message for a handle of an earlier round is
    // dropped here unless that number is in use again.
    if (index < 0) {
        return;
    }
    if (message.id == network::kLiveLoggedIn) {
        // This is the time the message was handled, so a test that pumps late records a late
        // login.
        _loginAt[static_cast<std::size_t>(index)] = Clock::now();
    } else if (message.id == network::kLiveDisconnected) {
        _closedWith[static_cast<std::size_t>(index)] = static_cast<int>(message.lParam);
    }
}

// ---- tallies

Tally tally(const recsim::Simulator& simulator, const CountingListener& listener, int recorders,
            int cameras) {
    // Recorder n is compared with listener index n, so connectAll must get the ports in recorder
    // order.
    Tally total;
    for (int recorder = 0; recorder < recorders; ++recorder) {
        for (int camera = 0; camera < cameras; ++camera) {
            const recsim::LiveChannelStats sent = simulator.liveChannel(recorder, camera);
            const CountingListener::Count got = listener.count(recorder, camera);
            total.sent += static_cast<std::uint64_t>(sent.videoFrames);
            total.delivered += got.frames;
            // Loss is summed per camera, so a surplus on one cannot hide a shortfall on another:
            // 100 sent and 98 received, beside 50 sent and 51 received, is a loss of 2.
            if (static_cast<std::uint64_t>(sent.videoFrames) > got.frames) {
                total.lost += static_cast<std::uint64_t>(sent.videoFrames) - got.frames;
            }
            total.gaps += got.gaps;
            total.reorders += got.reorders;
            if (got.lastId != static_cast<std::uint64_t>(sent.lastVideoId)) {
                ++total.idMismatches;
            }
        }
    }
    return total;
}

Tally stopAndSettle(recsim::Simulator& simulator, LoadClient& client, int recorders, int cameras,
                    std::chrono::milliseconds timeout) {
    // The cameras are switched off first, as the sent count would otherwise keep moving.
    client.setVideoMask(0);
    Tally last;
    // Settled: everything sent has arrived, and the count held still for a moment (a frame the
    // simulator writes is counted just after the write).
    std::uint64_t stableSince = 0;
    client.pumpUntil(
        [&] {
            const Tally now = tally(simulator, client.listener(), recorders, cameras);
            const bool same = now.sent == last.sent && now.delivered == now.sent;
            last = now;
            // Any change or shortfall starts the run again; 20 matching looks in a row, one pump
            // apart, end the wait.
            stableSince = same ? stableSince + 1 : 0;
            return stableSince >= 20;
        },
        timeout);
    // A timeout also ends here, with the latest tally, so the caller must look at its figures to
    // tell.
    return last;
}

}  // namespace liveload
