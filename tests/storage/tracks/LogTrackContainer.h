// A container file formatted by the engine with a log track plugged into its log slot, for the
// log track's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/LogTrack.h"
#include "storage/pager/Page.h"
#include "tests/storage/tracks/TrackContainer.h"

namespace storage::testing {

inline constexpr std::uint64_t kLogTestStorageSize = 64 * 1024 * 1024;
inline constexpr std::uint32_t kLogTestPageSize = 8192;
inline constexpr std::uint32_t kLogTestSlots = (kLogTestPageSize - 128) / 64;

class LogContainer : public TrackContainer {
public:
    explicit LogContainer(const std::string& path)
        : TrackContainer(
              path, {"log test", kLogTestPageSize, kLogTestStorageSize},
              [](FileStorage& storage) {
                  storage.setTrack(TrackSlot::Log, std::make_unique<LogTrack>(storage));
              },
              // The storage does not load the log slot itself yet.
              [](FileStorage& storage) {
                  TrackListItem item;
                  dynamic_cast<LogTrack&>(storage.track(TrackSlot::Log))
                      .init(storage.findTrack(PageType::Log, item) ? item.lastPage() : 0);
              }) {}

    LogTrack& log() { return track<LogTrack>(TrackSlot::Log); }
};

inline std::vector<LogElement> records(LogTrack& track) {
    std::vector<LogElement> out;
    Page* page = track.currentPage();
    if (page == nullptr) {
        return out;
    }
    for (std::uint32_t i = 0; i < page->itemCount(); ++i) {
        LogElement e;
        page->readItem(i, e);
        out.push_back(e);
    }
    return out;
}

}  // namespace storage::testing
