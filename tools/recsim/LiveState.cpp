/*
 * Collects what the live connections' threads report and hands it to readers on other threads.
 * videoSent and audioSent raise per-channel atomics as frames go out, while channel and keptUnits
 * give back copies, so a caller holds nothing that a streaming thread still changes. update and
 * received pass the clients' side through the same mutex. A channel outside 0 to kMostCameras - 1
 * is ignored when reported and reads as empty.
 */
#include "tools/recsim/LiveState.h"

namespace recsim {

LiveRecorderState::LiveRecorderState(int cameras, int keptAccessUnits)
    : _cameras(cameras), _keptAccessUnits(keptAccessUnits) {
    for (auto& labels : _received.presetLabels) {
        for (std::size_t preset = 0; preset < labels.size(); ++preset) {
            // Labels count from 1 and indexes from 0, so index 0 starts as "PRESET 1".
            labels[preset] = "PRESET " + std::to_string(preset + 1);
        }
    }
}

void LiveRecorderState::videoSent(int camera, std::int64_t id, bool key, std::span<const std::uint8_t> data,
                                  std::string_view fault) {
    if (camera < 0 || camera >= kMostCameras) {
        return;
    }
    Counters& counters = _counters[static_cast<std::size_t>(camera)];
    if (counters.kept.load() < _keptAccessUnits || !fault.empty()) {
        std::lock_guard lock(_mutex);
        // Checked again under the lock, because two connections may both have seen room for the
        // last unit.
        if (counters.kept.load() < _keptAccessUnits) {
            _kept[static_cast<std::size_t>(camera)].emplace_back(data.begin(), data.end());
            ++counters.kept;
        }
        if (!fault.empty()) {
            _faults[static_cast<std::size_t>(camera)].emplace_back(id, std::string(fault));
        }
    }
    counters.videoBytes += static_cast<std::int64_t>(data.size());
    counters.keyFrames += key ? 1 : 0;
    counters.lastVideoId = id;
    // Counted last: a reader that sees the count sees the frame's other traces.
    ++counters.videoFrames;
}

void LiveRecorderState::audioSent(int channel) {
    if (channel >= 0 && channel < kMostCameras) {
        ++_counters[static_cast<std::size_t>(channel)].audioFrames;
    }
}

LiveChannelStats LiveRecorderState::channel(int channel) const {
    LiveChannelStats stats;
    if (channel < 0 || channel >= kMostCameras) {
        return stats;
    }
    const Counters& counters = _counters[static_cast<std::size_t>(channel)];
    // Loaded first because videoSent raises it last: the key frames and bytes read next cover at
    // least the frames counted here.
    stats.videoFrames = counters.videoFrames.load();
    stats.keyFrames = counters.keyFrames.load();
    stats.videoBytes = counters.videoBytes.load();
    stats.lastVideoId = counters.lastVideoId.load();
    stats.audioFrames = counters.audioFrames.load();
    std::lock_guard lock(_mutex);
    stats.faults = _faults[static_cast<std::size_t>(channel)];
    return stats;
}

std::vector<std::vector<std::uint8_t>> LiveRecorderState::keptUnits(int camera) const {
    if (camera < 0 || camera >= kMostCameras) {
        return {};
    }
    std::lock_guard lock(_mutex);
    return _kept[static_cast<std::size_t>(camera)];
}

void LiveRecorderState::update(const std::function<void(LiveReceived&)>& change) {
    std::lock_guard lock(_mutex);
    // Runs with the non-recursive mutex held, so change must not call received, channel or
    // keptUnits on this object.
    change(_received);
}

LiveReceived LiveRecorderState::received() const {
    std::lock_guard lock(_mutex);
    return _received;
}

}  // namespace recsim
