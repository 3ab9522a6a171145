#include "control/LiveDecodeWorkers.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "foundation/Buffer.h"
#include "foundation/thread/Clock.h"
#include "kit/BlockingQueue.h"
#include "kit/LoopingThread.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/ListenerFaults.h"

namespace velmora {

namespace {

// What travels before the frame's header in a worker's queue.
struct JobHead {
    std::int32_t handle;
    std::int32_t tile;
    std::uint32_t arrival;
    std::uint32_t droppedBefore;
};
constexpr std::size_t kJobHeader = sizeof(JobHead) + codec::MediaFrame::kHeaderSize;
// How far below the process's other threads the workers run.
constexpr int kWorkerNiceness = 5;

}  // namespace

// One decode thread: takes its tiles' pictures from its own queue into its own block.
class LiveDecodeWorkers::Worker final : public netkit::LoopingThread {
public:
    Worker(LiveDecodeWorkers& owner, int index, std::uint32_t queueBytes, std::uint32_t picturesHeld,
           std::uint32_t maxPicture)
        : LoopingThread("Live Decoder " + std::to_string(index)),
          _owner(owner),
          _queue(queueBytes, picturesHeld),
          _block(kJobHeader + maxPicture),
          _faults("Live Decoder") {}

    netkit::BlockingQueue& queue() { return _queue; }

    void stop() override {
        LoopingThread::stop();
        _queue.close();
    }

protected:
    void onStart() override {
        // Below the threads that feed the workers and the UI thread: with a worker on every
        // processor, the live client's media thread and reactor and the UI thread, woken for a
        // moment each, take a processor from a worker at once instead of waiting out its slice.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(19, nice + kWorkerNiceness));
    }

    void runOnce() override {
        const netkit::Taken taken = _queue.take(_block);
        if (taken.status == netkit::QueueStatus::done && taken.length >= kJobHeader)
            deliver(taken.length);
        if (taken.status == netkit::QueueStatus::done || taken.status == netkit::QueueStatus::tooLarge)
            _owner._taken.fetch_add(1, std::memory_order_release);
    }

private:
    void deliver(std::size_t length) {
        JobHead head{};
        std::memcpy(&head, _block.data(), sizeof head);
        foundation::Buffer header(_block.data() + sizeof head, codec::MediaFrame::kHeaderSize,
                                  foundation::hostByteOrder());
        codec::MediaFrame frame;
        frame.readAt(header, 0);
        if (!frame.setData(std::span<const std::uint8_t>(_block.data() + kJobHeader, length - kJobHeader)))
            return;
        const int handle = head.handle, tile = head.tile;
        const std::uint32_t arrival = head.arrival;
        const bool droppedBefore = head.droppedBefore != 0;
        _faults.deliver(handle, [&] { _owner.turn(handle, tile, frame, arrival, droppedBefore); });
    }

    LiveDecodeWorkers& _owner;
    netkit::BlockingQueue _queue;
    std::vector<std::uint8_t> _block;
    network::ListenerFaults _faults;
};

int LiveDecodeWorkers::defaultCount() {
    // The processors this process may run on, which a machine shared by affinity narrows.
    cpu_set_t set;
    CPU_ZERO(&set);
    int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (processors <= 0)
        processors = static_cast<int>(std::thread::hardware_concurrency());
    // Every one of them: the UI thread and the live client's reactor wake only briefly, and a
    // processor kept aside for them idles while pictures wait.
    return std::max(1, processors);
}

std::uint32_t LiveDecodeWorkers::queueBytes(int count) {
    constexpr std::uint32_t kWholeSet = 24u << 20;
    constexpr std::uint32_t kLeast = 4u << 20;
    return std::max(kLeast, kWholeSet / static_cast<std::uint32_t>(std::max(1, count)));
}

LiveDecodeWorkers::LiveDecodeWorkers(int count, std::uint32_t maxPicture, std::uint32_t boundMs, Show show)
    : _show(std::move(show)) {
    _gates.fill(LiveDelayGate(boundMs));
    count = std::clamp(count, 1, static_cast<int>(kCameraSlots));
    const auto fourPictures = static_cast<std::uint32_t>(4 * (maxPicture + kJobHeader + 8));
    const std::uint32_t bytes = std::max(queueBytes(count), fourPictures);
    // Two pictures a tile: a picture that finds room waits about two pictures' decode of each
    // of the worker's tiles, well within the bound, and a worker that falls further behind
    // finds its queue full.
    const auto tilesEach = static_cast<std::uint32_t>((kCameraSlots + count - 1) / count);
    const std::uint32_t held = std::max<std::uint32_t>(8, 2 * tilesEach);
    for (int i = 0; i < count; ++i)
        _workers.push_back(std::make_unique<Worker>(*this, i, bytes, held, maxPicture));
    for (auto& worker : _workers)
        worker->start();
}

LiveDecodeWorkers::~LiveDecodeWorkers() {
    stop();
}

void LiveDecodeWorkers::stop() {
    for (auto& worker : _workers)
        worker->stop();
    for (auto& worker : _workers)
        worker->join();
}

void LiveDecodeWorkers::hand(int handle, int tile, const codec::MediaFrame& frame, std::uint32_t arrival) {
    if (tile < 0 || tile >= kCameraSlots)
        return;
    const auto n = static_cast<std::size_t>(tile);
    // A tile whose picture found no room starts again from a key frame: what comes before it
    // could not be decoded.
    if (_waitForKey[n] && !frame.isKeyFrame()) {
        _counters[n].dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const JobHead head{handle, tile, arrival, _waitForKey[n] ? 1u : 0u};
    std::uint8_t header[codec::MediaFrame::kHeaderSize];
    foundation::Buffer headerBuffer(header, sizeof header, foundation::hostByteOrder());
    frame.writeHeader(headerBuffer);
    const std::span<const std::uint8_t> parts[] = {
        {reinterpret_cast<const std::uint8_t*>(&head), sizeof head},
        {header, sizeof header},
        frame.data() != nullptr ? std::span<const std::uint8_t>(frame.data(), frame.payloadSize())
                                : std::span<const std::uint8_t>(),
    };
    _handed.fetch_add(1, std::memory_order_relaxed);
    // A media thread asleep here stops the live client reading every session, and TCP then holds
    // the recorders back: pictures sent at their media time grow late in the sockets, where no
    // gate sees them, so theirs are dropped here when the worker is behind. A sender ahead of
    // its media time by more than the bound (a stream sent unpaced) loses nothing live by
    // waiting, and without the wait it would flood the client. A timestamp that goes back or
    // jumps by more than an hour (another camera on the tile) starts the count again.
    bool ahead = false;
    if (const auto us = frame.timestampMicroseconds()) {
        constexpr std::uint64_t kRestartMs = 3'600'000;
        if (!_started[n] || *us < _startUs[n] || (*us - _startUs[n]) / 1000 > kRestartMs) {
            _started[n] = true;
            _startUs[n] = *us;
            _startTick[n] = arrival;
        }
        const auto media = static_cast<std::int64_t>((*us - _startUs[n]) / 1000);
        const auto wall = static_cast<std::int64_t>(foundation::tickDifference(_startTick[n], arrival));
        ahead = media - wall > static_cast<std::int64_t>(_gates[n].boundMs());
    }
    const netkit::QueueStatus put = _workers[static_cast<std::size_t>(workerOf(tile))]->queue().putFor(
        parts, ahead ? _gates[n].boundMs() : 0);
    if (put == netkit::QueueStatus::done) {
        _waitForKey[n] = false;
        return;
    }
    _handed.fetch_sub(1, std::memory_order_relaxed);
    _waitForKey[n] = true;
    _counters[n].dropped.fetch_add(1, std::memory_order_relaxed);
}

void LiveDecodeWorkers::turn(int handle, int tile, const codec::MediaFrame& frame, std::uint32_t arrival,
                             bool droppedBefore) {
    if (tile < 0 || tile >= kCameraSlots)
        return;
    const auto n = static_cast<std::size_t>(tile);
    const std::uint32_t now = foundation::processClock().tick();
    if (!_gates[n].admit(now, arrival, frame.isKeyFrame())) {
        _counters[n].dropped.fetch_add(1, std::memory_order_relaxed);
        _droppedAtTurn[n] = true;
        return;
    }
    _counters[n].delays.add(foundation::tickDifference(arrival, now));
    const bool afterDrop = std::exchange(_droppedAtTurn[n], false) || droppedBefore;
    _show(handle, tile, frame, afterDrop);
}

bool LiveDecodeWorkers::handWaiting(int tile) const {
    return tile >= 0 && tile < kCameraSlots &&
           _workers[static_cast<std::size_t>(workerOf(tile))]->queue().waitingProducers() > 0;
}

bool LiveDecodeWorkers::idle() const {
    return _taken.load(std::memory_order_acquire) >= _handed.load(std::memory_order_acquire);
}

LiveTileStatistics LiveDecodeWorkers::statistics(int tile) const {
    LiveTileStatistics statistics;
    if (tile < 0 || tile >= kCameraSlots)
        return statistics;
    const auto& counters = _counters[static_cast<std::size_t>(tile)];
    statistics.dropped = counters.dropped.load(std::memory_order_relaxed);
    statistics.delayP50Ms = counters.delays.percentile(0.5);
    statistics.delayP99Ms = counters.delays.percentile(0.99);
    return statistics;
}

}  // namespace velmora
