#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "storage/ChannelMap.h"
#include "storage/PagePosition.h"
#include "storage/Track.h"

namespace storage {

class IRecordable;
class TimelineElement;

// The time index ("TIML"): one 64-byte entry per indexed frame or text-in line, in recording
// order, pointing at the record in its own track and back at the previous entry of the same
// kind and channel mask.
//
// A video frame is indexed only when it continues its channel's group cleanly (a key frame,
// or the next frame index of the same group); others are refused with (0, 0) ("NEED KEY").
// Kinds above 3 have no cache and are refused the same way. The caches are rebuilt from the
// last page when the timeline is opened for writing, so each channel needs a key frame after
// an open.
class Timeline final : public Track {
public:
    static constexpr std::uint32_t kKinds = 4;

    explicit Timeline(Storage& storage) : Track(storage) {}

    using Track::init;
    using Track::write;
    PageType pageType() const override { return PageType::Timeline; }
    std::uint32_t itemSize() const override { return 64; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    void overwrite(std::uint64_t id) override;
    void truncateAfter(std::uint64_t id, IRecordable& scratch) override;
    PagePosition write(const IRecordable& record) override;
    void repointPage(std::uint32_t oldPage, std::uint32_t newPage) override;

    // Indexes a media or text-in record written at position; fills entry. (0, 0) when refused.
    PagePosition write(const IRecordable& record, const PagePosition& position, TimelineElement& entry);
    // The page now holds number newNumber instead of oldNumber.
    void movePage(Page& page, std::uint32_t oldNumber, std::uint32_t newNumber);
    // Entries pointing into indexed page oldNumber point into newNumber, back to stopNumber.
    void moveIndexedPage(std::uint32_t oldNumber, std::uint32_t newNumber, std::uint32_t stopNumber);
    void scanLastPage();
    // Fills the caches the last page left empty from the entries before it, newest first, up
    // to lookBack entries: a repair that appends the frames after a crash continues the groups
    // and back links of cameras whose last entries lie on earlier pages. Reads only.
    void scanEarlierEntries(std::size_t lookBack);
    // Whether write would index the record (refusing nothing else); when it would, the record
    // is taken as written for the next one's continuity. Writes nothing.
    bool admit(const IRecordable& record);

private:
    void clearCaches();

    ChannelMap<std::pair<std::uint32_t, std::uint32_t>> _lastVideo;
    std::array<ChannelMap<PagePosition>, kKinds> _lastPositions;
    // The entry being written, for the back-link fix-up when its page closes.
    TimelineElement* _pending = nullptr;
};

}  // namespace storage
