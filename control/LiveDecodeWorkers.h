#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control/CameraFrameState.h"
#include "control/DelayHistogram.h"
#include "control/LiveDelayGate.h"
#include "control/LiveStatistics.h"

namespace codec {
class MediaFrame;
}

namespace velmora {

// The live road's decode workers: a few threads that each own a fixed set of tiles (tile n
// belongs to worker n % count), so that each tile's decoder and key-frame gate are used by one
// thread only and no lock sits on the decode path. Since the sets never change, a tile's
// decoder never moves between threads: a camera dragged to another tile or page is decoded by
// that tile's worker, and pictures of its old tile still queued are refused by the road's draw,
// which checks under the screen mutex that the tile still shows the camera.
//
// The media thread hands each picture to its tile's worker with the tick of its arrival. Each
// worker has its own queue of fixed bytes, so handing never allocates. A picture that finds its
// worker's queue full is dropped, and its tile skips pictures up to the next key frame, so the
// live client goes on reading its sessions at the recorders' rate however slow the screen is;
// only a tile whose pictures come more than the bound ahead of their media time (a stream sent
// faster than it plays) waits for room, at most the bound: holding that sender back costs
// nothing live. Each queue holds two pictures a tile of its set. At its turn a
// picture passes its tile's LiveDelayGate, and the pictures shown go to `show` (the road's
// decode and draw) on the worker's thread, told whether the tile dropped pictures since the one
// it showed last; whatever show throws costs that picture only.
//
// Threads: hand from one thread (the media thread) at a time; statistics from any thread; the
// owner builds and destroys the workers, and stop() joins them (the queued pictures are not
// shown). A picture is counted as dropped by the thread that drops it.
class LiveDecodeWorkers {
public:
    using Show = std::function<void(int handle, int tile, const codec::MediaFrame& frame, bool afterDrop)>;

    // One worker per processor the process may run on, at least one. The workers run five nice
    // steps below the thread that starts them, so the threads that feed them and the UI thread
    // take a processor from a worker as soon as they wake.
    static int defaultCount();
    // The queue bytes of each of count workers: the whole set holds about half a second of 64 D1
    // cameras at 4 Mbit/s, and each queue at least four of the largest pictures.
    static std::uint32_t queueBytes(int count);

    // count at least 1; maxPicture the largest frame payload handed (the live queue's block).
    LiveDecodeWorkers(int count, std::uint32_t maxPicture, std::uint32_t boundMs, Show show);
    ~LiveDecodeWorkers();
    LiveDecodeWorkers(const LiveDecodeWorkers&) = delete;
    LiveDecodeWorkers& operator=(const LiveDecodeWorkers&) = delete;

    int count() const { return static_cast<int>(_workers.size()); }
    int workerOf(int tile) const { return tile % count(); }

    // The media thread: queues the picture for the tile's worker, or drops it.
    void hand(int handle, int tile, const codec::MediaFrame& frame, std::uint32_t arrival);
    // Stops and joins every worker; what is queued is discarded. Idempotent.
    void stop();
    // True once every picture handed so far has had its turn (for tests and benchmarks).
    bool idle() const;
    // True while hand waits for room in the tile's worker's queue (for tests).
    bool handWaiting(int tile) const;

    // Any thread: dropped pictures and the shown pictures' delays; decoded is left 0.
    LiveTileStatistics statistics(int tile) const;

private:
    class Worker;
    struct TileCounters {
        std::atomic<std::uint64_t> dropped{0};
        DelayHistogram delays;
    };

    // Called by the worker that owns the tile, at the picture's turn; droppedBefore: the tile's
    // pictures before this one were dropped at hand-over.
    void turn(int handle, int tile, const codec::MediaFrame& frame, std::uint32_t arrival,
              bool droppedBefore);

    Show _show;
    std::array<LiveDelayGate, kCameraSlots> _gates;  // each its worker's own
    std::array<bool, kCameraSlots> _waitForKey{};    // the handing thread's own
    // Where each tile's media time and the clock started, to tell a sender ahead of its media
    // time; the handing thread's own.
    std::array<std::uint32_t, kCameraSlots> _startTick{};
    std::array<std::uint64_t, kCameraSlots> _startUs{};
    std::array<bool, kCameraSlots> _started{};
    // The tile dropped a picture at its turn since it last showed one; each its worker's own.
    std::array<bool, kCameraSlots> _droppedAtTurn{};
    std::array<TileCounters, kCameraSlots> _counters;
    std::atomic<std::uint64_t> _handed{0};
    std::atomic<std::uint64_t> _taken{0};
    std::vector<std::unique_ptr<Worker>> _workers;
};

}  // namespace velmora
