#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recsim/LiveOptions.h"

namespace recsim {

// The live state of one recorder, shared by its live connections and read by the simulator's
// callers (internal to recsim_core): what was sent per channel, the access units kept for tests,
// what the clients sent, and the alarm states and preset labels their commands change.
//
// Thread-safe. Per-frame counts are atomics, so that streaming takes no lock unless a frame is
// kept or spoiled; everything else is guarded by one mutex.
class LiveRecorderState {
public:
    LiveRecorderState(int cameras, int keptAccessUnits);
    LiveRecorderState(const LiveRecorderState&) = delete;
    LiveRecorderState& operator=(const LiveRecorderState&) = delete;

    int cameras() const { return _cameras; }

    // Bumped whenever the recorder's scenario changes, so that a streaming thread re-reads it
    // only then.
    std::uint64_t scenarioGeneration() const { return _scenarioGeneration.load(); }
    void scenarioChanged() { ++_scenarioGeneration; }

    // A video frame of the camera went out; data is its coded data without a slice table; fault
    // names the switch that spoiled it, or is empty.
    void videoSent(int camera, std::int64_t id, bool key, std::span<const std::uint8_t> data,
                   std::string_view fault);
    void audioSent(int channel);
    LiveChannelStats channel(int channel) const;
    std::vector<std::vector<std::uint8_t>> keptUnits(int camera) const;

    // Changes what the clients sent (and the recorder state) under the mutex.
    void update(const std::function<void(LiveReceived&)>& change);
    LiveReceived received() const;

private:
    struct Counters {
        std::atomic<std::int64_t> videoFrames{0};
        std::atomic<std::int64_t> keyFrames{0};
        std::atomic<std::int64_t> videoBytes{0};
        std::atomic<std::int64_t> lastVideoId{0};
        std::atomic<std::int64_t> audioFrames{0};
        std::atomic<int> kept{0};
    };

    const int _cameras;
    const int _keptAccessUnits;
    std::atomic<std::uint64_t> _scenarioGeneration{0};
    std::array<Counters, kMostCameras> _counters;

    mutable std::mutex _mutex;
    std::array<std::vector<std::vector<std::uint8_t>>, kMostCameras> _kept;
    std::array<std::vector<std::pair<std::int64_t, std::string>>, kMostCameras> _faults;
    LiveReceived _received;
};

}  // namespace recsim
