#pragma once

#include <cstdint>

#include "foundation/Buffer.h"
#include "storage/pager/FourCharacterCode.h"

namespace storage {

// One entry of the superblock's track area: a track's type and both ends of its chain of
// pages, each named by page number and page checksum. 24 bytes:
// type (4 raw bytes), channel mask, first page, last page, first checksum, last checksum.
class TrackListItem {
public:
    static constexpr std::uint32_t kSerializedSize = 24;

    TrackListItem() = default;
    TrackListItem(PageType type, std::uint32_t channelMask, std::uint32_t page, std::uint32_t checksum)
        : _type(type),
          _channelMask(channelMask),
          _firstPage(page),
          _lastPage(page),
          _firstChecksum(checksum),
          _lastChecksum(checksum) {}

    void readFrom(const foundation::Buffer& buffer, std::size_t offset);
    void writeTo(foundation::Buffer& buffer, std::size_t offset) const;
    static constexpr std::uint32_t serializedSize() { return kSerializedSize; }

    PageType type() const { return _type; }
    std::uint32_t channelMask() const { return _channelMask; }
    std::uint32_t firstPage() const { return _firstPage; }
    std::uint32_t lastPage() const { return _lastPage; }
    std::uint32_t firstPageChecksum() const { return _firstChecksum; }
    std::uint32_t lastPageChecksum() const { return _lastChecksum; }
    bool isSinglePage() const { return _firstPage == _lastPage; }

    void setType(PageType type) { _type = type; }
    void setChannelMask(std::uint32_t mask) { _channelMask = mask; }
    void setFirst(std::uint32_t page, std::uint32_t checksum) {
        _firstPage = page;
        _firstChecksum = checksum;
    }
    void setLast(std::uint32_t page, std::uint32_t checksum) {
        _lastPage = page;
        _lastChecksum = checksum;
    }

    friend bool operator==(const TrackListItem& a, const TrackListItem& b) {
        return a._type == b._type && a._channelMask == b._channelMask && a._firstPage == b._firstPage &&
               a._lastPage == b._lastPage && a._firstChecksum == b._firstChecksum &&
               a._lastChecksum == b._lastChecksum;
    }

private:
    PageType _type;
    std::uint32_t _channelMask = 0;
    std::uint32_t _firstPage = 0;
    std::uint32_t _lastPage = 0;
    std::uint32_t _firstChecksum = 0;
    std::uint32_t _lastChecksum = 0;
};

}  // namespace storage
