/*
 * Keeps a storage's superblock as one 4096-byte block in memory, with its fields also parsed into
 * members. read() fetches the block and load() parses it. Field setters change both the bytes and,
 * in most cases, the parsed copy, and mark pieces dirty, so that flush() can write them back
 * later. format() builds a new block and then goes through the same load(). The track methods work
 * on the bytes of area A directly, under the track mutex, and keep no parsed copy.
 */
#include "storage/pager/SuperBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"
#include "storage/OndrelException.h"
#include "storage/aio/AIOContext.h"
#include "storage/pager/StorageEnvironment.h"

namespace storage {

namespace layout = superblock_layout;

namespace {

// The cast keeps the bit pattern, so a stored 0xFFFFFFFF that reads as -1 comes back as
// 0xFFFFFFFF.
std::uint32_t u32At(const foundation::Buffer& buffer, std::size_t offset) {
    return static_cast<std::uint32_t>(buffer.readInt32At(offset));
}

foundation::UniqueID idAt(const foundation::Buffer& buffer, std::size_t offset) {
    std::array<std::uint8_t, foundation::UniqueID::kSize> bytes{};
    buffer.readBytesAt(offset, bytes.data(), bytes.size());
    return foundation::UniqueID::fromBytes(bytes);
}

// Byte offset of an entry in area A: index 0 gives 528, index 1 gives 552. Index 74, one past the
// last slot, gives 2304, which is exactly where area B starts.
std::size_t entryOffset(std::uint32_t index) {
    return layout::kTrackAreaA + layout::kTrackEntriesAt + std::size_t{index} * layout::kTrackEntrySize;
}

}  // namespace

// Memory from posix_memalign must go back through free(), not delete.
void SuperBlock::FreeDeleter::operator()(std::uint8_t* block) const {
    std::free(block);
}

SuperBlock::SuperBlock() {
    void* memory = nullptr;
    // Page-aligned, as direct I/O needs.
    if (const int code = ::posix_memalign(&memory, 4096, layout::kSize); code != 0) {
        // posix_memalign returns its error code and does not report it through errno.
        throw foundation::SystemException(code);
    }
    _block.reset(static_cast<std::uint8_t*>(memory));
    // Zeros make hasMagic() false until a block has been read or formatted.
    std::memset(memory, 0, layout::kSize);
    bind(memory, layout::kSize, foundation::kLittleEndian, layout::kPieceSize);
}

SuperBlock::~SuperBlock() = default;

void SuperBlock::read(IoBackend* readHandle, IoBackend* writeHandle, std::uint64_t offset,
                      std::uint32_t ioMinBlockSize) {
    // Set before the parse, because pageOffset() and both flush methods add it to reach this
    // region.
    _offset = offset;
    AIOContext::getInstance().read(readHandle, data(), offset, layout::kSize);
    // Memory now matches what was read, so nothing is due for writing.
    mask().clear();
    // Without the magic the parsed fields keep their earlier values, so callers check isValid()
    // before using them.
    if (hasMagic()) {
        load();
    }
    _ioMinBlockSize = ioMinBlockSize;
    _readHandle = readHandle;
    _writeHandle = writeHandle;
}

// Only whole pages count: a region of 1048576 bytes with pages of 65536 gives 1040384 / 65536, so
// 15. The size test comes before the subtraction, which would wrap for a smaller region, and a
// result too large for 32 bits is capped.
std::uint32_t SuperBlock::pageCountFor(std::uint64_t regionSize, std::uint32_t pageSize) {
    if (pageSize == 0 || regionSize <= layout::kReservedBytes) {
        return 0;
    }
    const std::uint64_t count = (regionSize - layout::kReservedBytes) / pageSize;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

bool SuperBlock::hasMagic() const {
    return std::memcmp(data() + layout::kMagicAt, layout::kMagic, layout::kMagicLength) == 0;
}

void SuperBlock::load() {
    // The version comes first because selectTrackArea(), at the end, asks isAbleTo(), which
    // depends on it.
    _version = u32At(*this, layout::kVersionAt);
    _repositoryId = idAt(*this, layout::kRepositoryIdAt);
    _storageId = idAt(*this, layout::kStorageIdAt);
    _pageSize = u32At(*this, layout::kPageSizeAt);
    _pageCount = u32At(*this, layout::kPageCountAt);
    // Any nonzero word means little-endian; format() writes all ones.
    _byteOrder = u32At(*this, layout::kByteOrderAt) != 0 ? foundation::kLittleEndian : foundation::kBigEndian;
    _dataOffset = u32At(*this, layout::kDataOffsetAt);
    _freePageNumber = u32At(*this, layout::kFreePageAt);
    _formattedTime.readAt(*this, layout::kFormattedTimeAt);
    _firstTimelineId = static_cast<std::uint64_t>(readInt64At(layout::kFirstTimelineIdAt));
    _bootTime.readAt(*this, layout::kBootTimeAt);
    _timeStampBasis = u32At(*this, layout::kTimeStampBasisAt);
    _checksum = u32At(*this, layout::kChecksumAt);
    _flags = u32At(*this, layout::kFlagsAt);
    _recorderType = RecorderType::fromBytes(data() + layout::kRecorderTypeAt);
    selectTrackArea();
}

// Versions below 3 keep two track areas and the one with the higher stamp is current; equal stamps
// keep A. Copying B over A lets the other track methods read area A alone, whatever the version.
void SuperBlock::selectTrackArea() {
    if (isAbleTo(OndrelAbility::SingleTrackArea)) {
        return;
    }
    foundation::MutexLock lock(_trackMutex);
    const auto stampA = static_cast<std::uint64_t>(readInt64At(layout::kTrackAreaA + layout::kTrackStampAt));
    const auto stampB = static_cast<std::uint64_t>(readInt64At(layout::kTrackAreaB + layout::kTrackStampAt));
    // The copy goes round the dirty mask on purpose, so loading an older storage does not by
    // itself cause a write.
    if (stampB > stampA) {
        // In memory only: the choice is made again at every load.
        std::memcpy(data() + layout::kTrackAreaA, data() + layout::kTrackAreaB, layout::kTrackAreaSize);
    }
}

void SuperBlock::reset() {
    if (_readHandle == nullptr) {
        return;
    }
    // Zeroed without marking pieces, and the mask is cleared as well, so a later flush() does not
    // write zeros over the stored block. The parsed fields keep their values, but isValid() turns
    // false with the magic gone.
    std::memset(data(), 0, layout::kSize);
    mask().clear();
    _readHandle = nullptr;
    _writeHandle = nullptr;
}

void SuperBlock::format(const FormatParameters& parameters, std::uint32_t pageCount,
                        std::uint64_t firstTimelineId) {
    StorageEnvironment& environment = StorageEnvironment::current();
    // Marks the whole block dirty and leaves the track count and the free page number at 0, which
    // is why neither is written below.
    fillAt(0, 0, layout::kSize);
    writeAt(layout::kMagicAt, layout::kMagic, layout::kMagicLength);
    writeInt32At(layout::kVersionAt, static_cast<std::int32_t>(layout::kFormatVersion));
    writeAt(layout::kRepositoryIdAt, parameters.repositoryId.bytes().data(), foundation::UniqueID::kSize);
    writeAt(layout::kStorageIdAt, environment.newUniqueId().bytes().data(), foundation::UniqueID::kSize);
    writeInt32At(layout::kPageSizeAt, static_cast<std::int32_t>(parameters.pageSize));
    writeInt32At(layout::kPageCountAt, static_cast<std::int32_t>(pageCount));
    writeInt32At(layout::kByteOrderAt, static_cast<std::int32_t>(layout::kLittleEndianWord));
    writeInt32At(layout::kDataOffsetAt, static_cast<std::int32_t>(layout::kDataOffset));
    environment.now().writeAt(*this, layout::kFormattedTimeAt);
    setDescription(parameters.description);
    writeInt64At(layout::kFirstTimelineIdAt, static_cast<std::int64_t>(firstTimelineId));
    environment.utcNow().writeAt(*this, layout::kBootTimeAt);
    writeInt32At(layout::kTimeStampBasisAt, 0);
    writeInt32At(layout::kChecksumAt, static_cast<std::int32_t>(environment.random()));
    writeInt32At(layout::kFlagsAt, static_cast<std::int32_t>(parameters.flags));
    parameters.recorderType.writeAt(*this, layout::kRecorderTypeAt);
    // Brings the parsed fields in line with the new bytes. The mask stays dirty, so the next
    // flush() writes the block through the handle that read() was given.
    load();
}

void SuperBlock::flush() {
    if (mask().isClean()) {
        return;
    }
    // Keeps track entries from changing while the block is being written.
    foundation::MutexLock lock(_trackMutex);
    AIOContext::getInstance().write(_writeHandle, data(), _offset, layout::kSize);
    mask().clear();
}

void SuperBlock::flushHeader() {
    if (mask().isClean()) {
        return;
    }
    // The first I/O block: 512 bytes, or a 4Kn drive's whole sector, which O_DIRECT needs.
    const std::size_t length = std::min<std::size_t>(
        std::max<std::size_t>(layout::kHeaderWriteSize, _ioMinBlockSize), layout::kSize);
    // With 512-byte blocks this stops just before track area A; with 4096 it covers the whole
    // block. The mask stays dirty so that a later flush() still writes the pieces left out here.
    AIOContext::getInstance().write(_writeHandle, data(), _offset, static_cast<std::uint32_t>(length));
}

std::string SuperBlock::description() const {
    const char* text = reinterpret_cast<const char*>(data() + layout::kDescriptionAt);
    return std::string(text, ::strnlen(text, layout::kDescriptionSize));
}

void SuperBlock::setVersion(std::uint32_t version) {
    _version = version;
    writeInt32At(layout::kVersionAt, static_cast<std::int32_t>(version));
}

void SuperBlock::setRepositoryId(const foundation::UniqueID& id) {
    _repositoryId = id;
    writeAt(layout::kRepositoryIdAt, id.bytes().data(), foundation::UniqueID::kSize);
}

void SuperBlock::setPageCount(std::uint32_t count) {
    _pageCount = count;
    writeInt32At(layout::kPageCountAt, static_cast<std::int32_t>(count));
}

// The last of the 32 bytes stays zero, and an embedded zero ends the text early: 40 characters are
// cut to 31, and "ab", a zero, "cd" stores only "ab".
void SuperBlock::setDescription(std::string_view text) {
    fillAt(layout::kDescriptionAt, 0, layout::kDescriptionSize);
    const std::size_t length = std::min(text.size(), layout::kDescriptionSize - 1);
    const std::size_t end = text.substr(0, length).find('\0');
    writeAt(layout::kDescriptionAt, text.data(), end == std::string_view::npos ? length : end);
}

void SuperBlock::setBootTime(const foundation::DateTime& bootTime, std::uint32_t basis) {
    _bootTime = bootTime;
    _timeStampBasis = basis;
    bootTime.writeAt(*this, layout::kBootTimeAt);
    writeInt32At(layout::kTimeStampBasisAt, static_cast<std::int32_t>(basis));
}

void SuperBlock::setRecorderType(RecorderType type) {
    type.writeAt(*this, layout::kRecorderTypeAt);
}

void SuperBlock::setFreePageNumber(std::uint32_t page) {
    _freePageNumber = page;
    writeInt32At(layout::kFreePageAt, static_cast<std::int32_t>(page));
}

// The cap keeps a damaged count from leading loops past the area: 16 + 74 * 24 is 1792, the full
// area size.
std::uint32_t SuperBlock::storedTrackCount() const {
    return std::min(u32At(*this, layout::kTrackAreaA + layout::kTrackCountAt), layout::kMaxTracks);
}

bool SuperBlock::isTrackAreaValid() {
    foundation::MutexLock lock(_trackMutex);
    // Tests the raw count, since storedTrackCount() would hide a value that is too large. An area
    // with no entries is valid.
    if (u32At(*this, layout::kTrackAreaA + layout::kTrackCountAt) > layout::kMaxTracks) {
        return false;
    }
    const std::uint32_t count = storedTrackCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        TrackListItem item;
        item.readFrom(*this, entryOffset(i));
        if (!isValidPageNumber(item.firstPage()) || !isValidPageNumber(item.lastPage())) {
            return false;
        }
    }
    return true;
}

std::uint32_t SuperBlock::trackCount() {
    foundation::MutexLock lock(_trackMutex);
    return storedTrackCount();
}

bool SuperBlock::readTrack(std::uint32_t index, TrackListItem& item) const {
    if (index >= storedTrackCount()) {
        return false;
    }
    item.readFrom(*this, entryOffset(index));
    return true;
}

// Compares the type code at the start of each entry and returns the first match, or -1. Callers
// hold the track mutex.
int SuperBlock::findIndex(PageType type) const {
    const std::uint32_t count = storedTrackCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (type.isAt(data() + entryOffset(i))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool SuperBlock::findTrack(PageType type, TrackListItem& item) {
    foundation::MutexLock lock(_trackMutex);
    const int index = findIndex(type);
    if (index < 0) {
        return false;
    }
    item.readFrom(*this, entryOffset(static_cast<std::uint32_t>(index)));
    return true;
}

bool SuperBlock::hasTrack(PageType type) {
    foundation::MutexLock lock(_trackMutex);
    return findIndex(type) >= 0;
}

// 0 means there is no such track, which is unambiguous because pages are numbered from 1.
std::uint32_t SuperBlock::lastPageOf(PageType type) {
    TrackListItem item;
    return findTrack(type, item) ? item.lastPage() : 0;
}

// Callers hold the track mutex. The count is raised only after the entry is in its slot.
void SuperBlock::appendTrack(const TrackListItem& item) {
    const std::uint32_t count = storedTrackCount();
    if (count >= layout::kMaxTracks) {
        // Area A is full; writing on would run into area B.
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    item.writeTo(*this, entryOffset(count));
    writeInt32At(layout::kTrackAreaA + layout::kTrackCountAt, static_cast<std::int32_t>(count + 1));
}

// Does not look for an existing entry, and lookups stop at the first match, so the type should not
// be listed yet; putTrack() replaces instead. The page becomes both ends of the track.
void SuperBlock::addTrack(PageType type, std::uint32_t channelMask, std::uint32_t page,
                          std::uint32_t checksum) {
    foundation::MutexLock lock(_trackMutex);
    appendTrack(TrackListItem(type, channelMask, page, checksum));
}

void SuperBlock::putTrack(const TrackListItem& item) {
    foundation::MutexLock lock(_trackMutex);
    const int index = findIndex(item.type());
    if (index < 0) {
        appendTrack(item);
    } else {
        item.writeTo(*this, entryOffset(static_cast<std::uint32_t>(index)));
    }
}

void SuperBlock::removeTrack(PageType type) {
    foundation::MutexLock lock(_trackMutex);
    const int index = findIndex(type);
    if (index < 0) {
        return;
    }
    const std::uint32_t count = storedTrackCount();
    // Later entries are written one slot down, so the list keeps its order without gaps. With 5
    // entries and index 1, the 72 bytes of entries 2 to 4 go to slot 1. For the last entry, from
    // equals to and only the count drops.
    const std::size_t from = entryOffset(static_cast<std::uint32_t>(index) + 1);
    const std::size_t to = entryOffset(count);
    if (to > from) {
        writeAt(entryOffset(static_cast<std::uint32_t>(index)), data() + from, to - from);
    }
    writeInt32At(layout::kTrackAreaA + layout::kTrackCountAt, static_cast<std::int32_t>(count - 1));
}

// An unknown type is ignored here, whereas setTrackLast() adds it. The entry is read, changed and
// written back, so its other end and its channel mask survive.
void SuperBlock::setTrackFirst(PageType type, std::uint32_t page, std::uint32_t checksum) {
    foundation::MutexLock lock(_trackMutex);
    const int index = findIndex(type);
    if (index < 0) {
        return;
    }
    TrackListItem item;
    item.readFrom(*this, entryOffset(static_cast<std::uint32_t>(index)));
    item.setFirst(page, checksum);
    item.writeTo(*this, entryOffset(static_cast<std::uint32_t>(index)));
}

void SuperBlock::setTrackLast(PageType type, std::uint32_t page, std::uint32_t checksum) {
    foundation::MutexLock lock(_trackMutex);
    const int index = findIndex(type);
    if (index < 0) {
        // The first page of a new track is both its first and last page, and the channel mask
        // starts with every bit set.
        appendTrack(TrackListItem(type, 0xFFFFFFFFu, page, checksum));
        return;
    }
    TrackListItem item;
    item.readFrom(*this, entryOffset(static_cast<std::uint32_t>(index)));
    // Unchanged values are not written, so the pieces stay clean and flush() is not made to write
    // for nothing.
    if (item.lastPage() == page && item.lastPageChecksum() == checksum) {
        return;
    }
    item.setLast(page, checksum);
    item.writeTo(*this, entryOffset(static_cast<std::uint32_t>(index)));
}

}  // namespace storage
