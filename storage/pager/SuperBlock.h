#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "storage/PagePosition.h"
#include "storage/pager/DirtyMaskingBuffer.h"
#include "storage/pager/FormatParameters.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/StorageFormat.h"
#include "storage/pager/TrackListItem.h"

namespace storage {

class IoBackend;

// The first 4096 bytes of a storage region: identity, page geometry, format version, time
// stamp basis, the super checksum every page repeats, and the track area. The block is
// always little-endian; its byte-order word only says in which order page headers and records
// are stored.
//
// The block is a DirtyMaskingBuffer of 8 pieces of 512 bytes: every field write marks the
// pieces it touches, and flush() writes the whole block when any is marked.
//
// The track-area lock serialises the entry operations, the count, the area choice at load and
// flush(). Field writes, flushHeader(), readTrack() and the checks take no lock: their callers
// serialise them. The handles are borrowed and must outlive their use here.
class SuperBlock : public DirtyMaskingBuffer {
public:
    SuperBlock();
    ~SuperBlock() override;
    SuperBlock(const SuperBlock&) = delete;
    SuperBlock& operator=(const SuperBlock&) = delete;

    // Reads the block at offset through the read handle, clears the mask, parses it when the
    // magic matches, then keeps the handles and the I/O block size. A short read leaves
    // zeros. Throws IOException.
    void read(IoBackend* readHandle, IoBackend* writeHandle, std::uint64_t offset,
              std::uint32_t ioMinBlockSize);
    // Parses every field and chooses the track area.
    void load();
    // Zeroes the block and forgets the handles, when it was read.
    void reset();
    // Fills the block in memory for a new storage (nothing is written).
    void format(const FormatParameters& parameters, std::uint32_t pageCount, std::uint64_t firstTimelineId);
    // Writes all 4096 bytes when any piece is dirty, then clears the mask. A failed write
    // leaves the mask dirty.
    void flush();
    // Writes the first I/O block (at least 512 bytes) when any piece is dirty; takes no lock,
    // keeps the mask.
    void flushHeader();

    // Pages a region of regionSize bytes holds: (S - 8192) / P, 0 when it holds none.
    static std::uint32_t pageCountFor(std::uint64_t regionSize, std::uint32_t pageSize);

    bool hasMagic() const;
    bool isVersionSupported() const { return _version <= superblock_layout::kFormatVersion; }
    bool isPageSizeValid() const { return _pageSize != 0 && _pageSize % 4096 == 0; }
    bool isValid() const { return hasMagic() && isVersionSupported() && isPageSizeValid(); }
    bool isAbleTo(OndrelAbility ability) const { return hasMagic() && isVersionAbleTo(ability, _version); }
    bool isValidPageNumber(std::uint32_t page) const { return page >= 1 && page <= _pageCount; }
    bool isValidItemOffset(std::uint32_t offset) const { return offset >= 128 && offset < _pageSize; }
    bool isValidPosition(const PagePosition& position) const {
        return isValidPageNumber(position.page) && isValidItemOffset(position.offset);
    }

    std::uint32_t version() const { return _version; }
    const foundation::UniqueID& repositoryId() const { return _repositoryId; }
    const foundation::UniqueID& storageId() const { return _storageId; }
    std::uint32_t pageSize() const { return _pageSize; }
    std::uint32_t pageCount() const { return _pageCount; }
    RecorderType recorderType() const { return _recorderType; }
    // Byte order of page headers and records: 2 little-endian, 1 big-endian.
    int byteOrder() const { return _byteOrder; }
    std::uint32_t dataOffset() const { return _dataOffset; }
    std::uint32_t freePageNumber() const { return _freePageNumber; }
    const foundation::DateTime& formattedTime() const { return _formattedTime; }
    // The text at 80, at most its 32 bytes when no zero ends it.
    std::string description() const;
    std::uint64_t firstTimelineId() const { return _firstTimelineId; }
    const foundation::DateTime& bootTime() const { return _bootTime; }
    std::uint32_t timeStampBasis() const { return _timeStampBasis; }
    std::uint32_t checksum() const { return _checksum; }
    std::uint32_t flags() const { return _flags; }
    // Byte position of page n: (n - 1) * P + D + the superblock's offset. Callers check n.
    std::uint64_t pageOffset(std::uint32_t page) const {
        return std::uint64_t{page - 1} * _pageSize + _dataOffset + _offset;
    }
    std::uint64_t offset() const { return _offset; }
    std::uint32_t ioMinBlockSize() const { return _ioMinBlockSize; }
    IoBackend* readHandle() const { return _readHandle; }
    IoBackend* writeHandle() const { return _writeHandle; }

    void setVersion(std::uint32_t version);
    void setRepositoryId(const foundation::UniqueID& id);
    void setPageCount(std::uint32_t count);
    // Zeroes the 32 bytes, then writes at most 31 characters.
    void setDescription(std::string_view text);
    void setBootTime(const foundation::DateTime& bootTime, std::uint32_t basis);
    // Writes the code at 140; recorderType() keeps the loaded value until the next load.
    void setRecorderType(RecorderType type);
    void setFreePageNumber(std::uint32_t page);

    // Track area A.
    // The stored count fits the area and every entry names pages of the storage.
    bool isTrackAreaValid();
    std::uint32_t trackCount();
    // No lock; false past the count.
    bool readTrack(std::uint32_t index, TrackListItem& item) const;
    bool findTrack(PageType type, TrackListItem& item);
    bool hasTrack(PageType type);
    std::uint32_t lastPageOf(PageType type);
    void addTrack(PageType type, std::uint32_t channelMask, std::uint32_t page, std::uint32_t checksum);
    void putTrack(const TrackListItem& item);
    void removeTrack(PageType type);
    void setTrackFirst(PageType type, std::uint32_t page, std::uint32_t checksum);
    void setTrackLast(PageType type, std::uint32_t page, std::uint32_t checksum);

private:
    void selectTrackArea();
    // The stored count, at most the entries area A can hold.
    std::uint32_t storedTrackCount() const;
    int findIndex(PageType type) const;
    void appendTrack(const TrackListItem& item);

    struct FreeDeleter {
        void operator()(std::uint8_t* block) const;
    };
    std::unique_ptr<std::uint8_t, FreeDeleter> _block;
    IoBackend* _readHandle = nullptr;
    IoBackend* _writeHandle = nullptr;
    std::uint64_t _offset = 0;
    std::uint32_t _ioMinBlockSize = 0;
    // lock rule: guards the track area's bytes in the block, which the accessors read and write
    // by offset: bytes behind a pointer are beyond the analysis.
    foundation::Mutex _trackMutex;

    std::uint32_t _version = 0;
    foundation::UniqueID _repositoryId = foundation::UniqueID::zero();
    foundation::UniqueID _storageId = foundation::UniqueID::zero();
    std::uint32_t _pageSize = 0;
    std::uint32_t _pageCount = 0;
    int _byteOrder = foundation::kLittleEndian;
    std::uint32_t _dataOffset = 0;
    std::uint32_t _freePageNumber = 0;
    foundation::DateTime _formattedTime;
    std::uint64_t _firstTimelineId = 0;
    foundation::DateTime _bootTime;
    std::uint32_t _timeStampBasis = 0;
    std::uint32_t _checksum = 0;
    std::uint32_t _flags = 0;
    RecorderType _recorderType;
};

}  // namespace storage
