/*
 * Builds storage images in memory and writes them as a bare region or as a partitioned disk,
 * either as one byte vector or as a sparse file. Pages live in a map by number and come into being
 * on first use, while the superblock is kept as fields and encoded only for output, with raw
 * patches laid over it. The chain, ring and journal builders clear their pages and write new
 * headers, so the methods that break or edit a header belong after them. Checksums come from one
 * seeded generator, so the same calls in the same order give the same image.
 */
#include "tools/strgimage/ImageBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/strgimage/Records.h"

namespace strgimage {

namespace {

// The stored times of every built image: fixed, so that images are reproducible.
constexpr StoredDateTime kFormattedTime{2026, 1, 2, 4, 3, 4, 5};
constexpr StoredDateTime kBootTime{2026, 1, 2, 0, 2, 4, 6};

// Owns one descriptor of an output file.
class OutputFile {
public:
    // _path is declared before _fd and so is already set when fail needs it. Opening empties an
    // existing file, so ranges not written later read as zeros.
    explicit OutputFile(const std::string& path)
        : _path(path), _fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (_fd < 0) {
            fail("open");
        }
    }
    ~OutputFile() { ::close(_fd); }
    // Not copyable, since two owners would close the same descriptor twice.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return _fd; }
    // pwrite may take fewer bytes than it is given, so the loop goes on from what is done. It uses
    // its own offset and leaves the file position alone, so writes may come in any order.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            // Interrupted before anything was written: the same range is tried again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero counts as a failure too, or the loop could spin without progress.
            if (n <= 0) {
                fail("pwrite");
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // Sets the final size in either direction; growing past the last write leaves a hole that
    // reads as zeros.
    void truncate(std::uint64_t size) const {
        if (::ftruncate(_fd, static_cast<off_t>(size)) != 0) {
            fail("ftruncate");
        }
    }

private:
    // Reads errno, so it has to be called straight after the call that failed.
    [[noreturn]] void fail(const char* what) const {
        throw ImageError(std::string(what) + " " + _path + ": " + std::strerror(errno));
    }
    std::string _path;
    int _fd;
};

// Writes a sector number as the three cylinder, head and sector bytes of a partition entry, for
// 255 heads and 63 sectors a track. Sectors count from 1: sector number 2048 is cylinder 0, head
// 32, sector 33.
void putChs(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t lba) {
    constexpr std::uint32_t kHeads = 255;
    constexpr std::uint32_t kSectors = 63;
    std::uint32_t cylinder = lba / (kHeads * kSectors);
    std::uint32_t head = (lba / kSectors) % kHeads;
    std::uint32_t sector = lba % kSectors + 1;
    // The field has ten bits for the cylinder. Anything beyond is written as the greatest address,
    // bytes FE FF FF, and readers use the 32-bit start and count instead.
    if (cylinder > 1023) {
        cylinder = 1023;
        head = 254;
        sector = 63;
    }
    bytes[at] = static_cast<std::uint8_t>(head);
    // The upper two bits of the cylinder share the byte of the sector: cylinder 600 puts 0x80 here
    // and 0x58 in the next byte.
    bytes[at + 1] = static_cast<std::uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    bytes[at + 2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

void putPartition(std::span<std::uint8_t> bytes, int index, std::uint8_t type, std::uint32_t start,
                  std::uint32_t count) {
    const std::size_t at = mbr::kEntriesAt + mbr::kEntrySize * static_cast<std::size_t>(index);
    // Status 0: not marked as bootable.
    bytes[at] = 0;
    putChs(bytes, at + 1, start);
    bytes[at + 4] = type;
    // The end address is the last sector inside the partition, so count must be at least 1: start
    // 2048 with 8 sectors ends at 2055.
    putChs(bytes, at + 5, start + count - 1);
    // Partition entries are little-endian whatever byte order the storage image has.
    put32(bytes, at + 8, start, Order::Little);
    put32(bytes, at + 12, count, Order::Little);
}

}  // namespace

// Where the 64-bit id lies within an item of the given page type. Types without a value here get
// no id from addChain and keep zeroed items unless the caller writes them.
std::optional<std::size_t> idOffset(std::string_view type) {
    if (type == pagetype::kTimeline || type == pagetype::kRecordingTable) {
        return 24;
    }
    if (type == pagetype::kMedia || type == pagetype::kTextIn) {
        return 16;
    }
    if (type == pagetype::kEvent) {
        return 8;
    }
    return std::nullopt;
}

// A seed of 0 is replaced by 1, because the generator would stay at zero for ever. The draws below
// are part of what a seed means: adding, removing or moving one changes every later checksum of
// the image.
ImageBuilder::ImageBuilder(const ImageOptions& options) : _random(options.seed != 0 ? options.seed : 1) {
    _superBlock.version = options.version;
    _superBlock.pageSize = options.pageSize;
    _superBlock.pageCount = options.pageCount;
    _superBlock.byteOrderWord = options.order == Order::Little ? superblock::kLittleEndianWord : 0;
    for (std::size_t i = 0; i < 16; i += 4) {
        // The ids are stored little-endian whatever options.order says, so they are the same bytes
        // in both kinds of image.
        put32(_superBlock.repositoryId, i, newChecksum(), Order::Little);
        put32(_superBlock.storageId, i, newChecksum(), Order::Little);
    }
    _superBlock.formattedTime = kFormattedTime;
    _superBlock.bootTime = kBootTime;
    _superBlock.superChecksum = newChecksum();
}

void ImageBuilder::patchSuperBlock(std::size_t at, std::span<const std::uint8_t> bytes) {
    // Compared by subtraction, so that a large offset cannot overflow a sum and pass.
    if (at > superblock::kSize || bytes.size() > superblock::kSize - at) {
        throw ImageError("superblock patch outside its 4096 bytes");
    }
    _patches.emplace_back(at, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Patches go on in the order they were added, so a later one wins where two overlap. They touch
// only this encoded copy: track() and the other readers of the fields do not see them.
std::vector<std::uint8_t> ImageBuilder::superBlockBytes() const {
    const auto block = _superBlock.encode();
    std::vector<std::uint8_t> bytes(block.begin(), block.end());
    for (const auto& [at, patch] : _patches) {
        std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

// Keeps one entry per type: an entry of the same type is replaced where it stands, and a new one
// goes to the end while there is room. The stored count is kept in step with the list here and in
// removeTrack.
void ImageBuilder::putTrack(const TrackEntry& entry) {
    auto& entries = _superBlock.areaA.entries;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const TrackEntry& e) { return e.type == entry.type; });
    if (found != entries.end()) {
        *found = entry;
    } else {
        if (entries.size() >= superblock::kMaxTracks) {
            throw ImageError("track area A is full");
        }
        entries.push_back(entry);
    }
    _superBlock.areaA.count = static_cast<std::uint32_t>(entries.size());
}

// Drops only the entry; the pages of the track stay in the image. A type that has no entry is no
// error.
void ImageBuilder::removeTrack(std::string_view type) {
    std::erase_if(_superBlock.areaA.entries, [&](const TrackEntry& e) { return e.type == code(type); });
    _superBlock.areaA.count = static_cast<std::uint32_t>(_superBlock.areaA.entries.size());
}

// Returns a copy, so a change takes effect only when it is handed back to putTrack, as
// recordLastPage does.
std::optional<TrackEntry> ImageBuilder::track(std::string_view type) const {
    for (const TrackEntry& entry : _superBlock.areaA.entries) {
        if (entry.type == code(type)) {
            return entry;
        }
    }
    return std::nullopt;
}

// Each call advances the shared state. From state 1 the first value is 270369.
std::uint32_t ImageBuilder::newChecksum() {
    // xorshift32: small, deterministic and never zero from a non-zero state.
    _random ^= _random << 13;
    _random ^= _random >> 17;
    _random ^= _random << 5;
    return _random;
}

// Draws one checksum per call and copies in that of the superblock, which ties the page to this
// image. Links, counts and ids are left for the caller to fill in.
PageHeader ImageBuilder::newHeader(std::string_view type, std::uint32_t itemSize) {
    PageHeader header;
    header.type = code(type);
    header.itemSize = itemSize;
    header.checksum = newChecksum();
    header.superChecksum = _superBlock.superChecksum;
    return header;
}

// Makes the page, filled with zeros, on first use. Only a page not yet at full size is resized, so
// asking again for the same page leaves its bytes and earlier spans intact. A number above the
// page count is accepted, and the output grows to hold it.
std::span<std::uint8_t> ImageBuilder::pageBytes(std::uint32_t page) {
    if (page == 0) {
        throw ImageError("page 0 names no page");
    }
    auto& bytes = _pages[page];
    if (bytes.size() != pageSize()) {
        bytes.resize(pageSize());
    }
    return bytes;
}

// A page counts as written once pageBytes has made it, even if it holds nothing but zeros.
std::vector<std::uint32_t> ImageBuilder::writtenPages() const {
    std::vector<std::uint32_t> pages;
    for (const auto& [number, bytes] : _pages) {
        pages.push_back(number);
    }
    return pages;
}

void ImageBuilder::writeHeader(std::uint32_t page, const PageHeader& header) {
    header.encode(pageBytes(page), order());
}

// A page not yet written reads as a header of zeros and is not created by the question.
PageHeader ImageBuilder::header(std::uint32_t page) const {
    const auto found = _pages.find(page);
    if (found == _pages.end()) {
        return PageHeader::decode(std::vector<std::uint8_t>(page::kHeaderSize), order());
    }
    return PageHeader::decode(found->second, order());
}

// Decodes the header, lets edit change it and encodes it back in the same order. On an unwritten
// page edit starts from zeros and the page is created.
void ImageBuilder::editHeader(std::uint32_t page, const std::function<void(PageHeader&)>& edit) {
    PageHeader current = header(page);
    edit(current);
    writeHeader(page, current);
}

void ImageBuilder::writeBytes(std::uint32_t page, std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    const auto target = pageBytes(page);
    // Subtracting after the first test avoids overflow; an empty write exactly at the page end is
    // allowed.
    if (offset > target.size() || bytes.size() > target.size() - offset) {
        throw ImageError("bytes written past the end of page " + std::to_string(page));
    }
    std::copy(bytes.begin(), bytes.end(), target.begin() + offset);
}

// Works in two passes. The first fills the items and collects the headers, because the next link
// and checksum of a page are known only once the following header exists; the second writes the
// headers, when all links are set. Returns the headers as written, in chain order.
std::vector<PageHeader> ImageBuilder::addChain(const ChainSpec& spec) {
    if (spec.pages.empty()) {
        throw ImageError("a chain has at least one page");
    }
    const auto recordId = idOffset(spec.type);
    std::vector<PageHeader> headers;
    std::uint64_t nextId = 1;
    for (const ChainPage& page : spec.pages) {
        PageHeader header = newHeader(spec.type, spec.itemSize);
        header.channelMask = spec.pageChannelMask;
        header.timeStampBasis = spec.timeStampBasis;
        header.sectionId = spec.sectionId;
        // The new header is not in the list yet, so size() - 1 is the index of the page before it.
        // Both directions are set here, each with the checksum of the neighbour.
        if (!headers.empty()) {
            header.previous = spec.pages[headers.size() - 1].number;
            header.previousChecksum = headers.back().checksum;
            headers.back().next = page.number;
            headers.back().nextChecksum = header.checksum;
        }
        // A first id of 0 means to go on from the page before: pages with 3 and 2 items get ids 1
        // to 3 and 4 to 5. An empty page does not move the numbering.
        const std::uint64_t firstId = page.firstId != 0 ? page.firstId : nextId;
        header.itemCount = page.itemCount;
        if (page.itemCount > 0) {
            header.firstItemId = firstId;
            header.lastItemId = firstId + page.itemCount - 1;
            // Points at the start of the last item, not behind it: three items of 64 bytes put it
            // 128 past the first.
            header.lastItemOffset = header.firstItemOffset + (page.itemCount - 1) * spec.itemSize;
            nextId = header.lastItemId + 1;
        }
        const auto bytes = pageBytes(page.number);
        // The page may hold bytes from an earlier call, which would show between the items.
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        for (std::uint32_t i = 0; i < page.itemCount; ++i) {
            const std::size_t at = header.firstItemOffset + std::size_t{i} * spec.itemSize;
            // Thrown before any header or track entry of this chain has been written.
            if (at + spec.itemSize > bytes.size()) {
                throw ImageError("items overflow page " + std::to_string(page.number));
            }
            const auto item = bytes.subspan(at, spec.itemSize);
            // A writer gets the zeroed item and has to store the id itself; the default below runs
            // only without one.
            if (spec.writeItem) {
                spec.writeItem(item, firstId + i, order());
            } else if (recordId && *recordId + 8 <= item.size()) {
                put64(item, *recordId, firstId + i, order());
            }
        }
        headers.push_back(header);
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        writeHeader(spec.pages[i].number, headers[i]);
    }
    // The mask of the track entry is given apart from the mask in the page headers, so the two may
    // differ.
    if (spec.addTrack) {
        putTrack(TrackEntry{code(spec.type), spec.channelMask, spec.pages.front().number,
                            spec.pages.back().number, headers.front().checksum, headers.back().checksum});
    }
    return headers;
}

// Lays media records end to end, each a 64-byte header with its payload behind it, and takes the
// next page number whenever a page is full. Numbers left over are not used, and running out of
// them throws. Unlike addChain it has no switch for the track entry and puts one in each time.
// Headers are again written last, once the links are known.
std::vector<PageHeader> ImageBuilder::addMediaChain(std::span<const std::uint32_t> pageNumbers,
                                                    std::span<const MediaItem> items, std::string_view type,
                                                    std::uint32_t timeStampBasis) {
    constexpr std::uint32_t kHeaderSize = 64;
    const auto headerEnd = static_cast<std::uint32_t>(page::kHeaderSize);
    std::vector<PageHeader> headers;
    std::uint32_t position = 0;
    // Starts the next page: links it to the one before, clears it and sets position just behind
    // its header.
    const auto startPage = [&]() {
        if (headers.size() >= pageNumbers.size()) {
            throw ImageError("media chain needs more than " + std::to_string(pageNumbers.size()) + " pages");
        }
        PageHeader header = newHeader(type, kHeaderSize);
        if (!headers.empty()) {
            header.previous = pageNumbers[headers.size() - 1];
            header.previousChecksum = headers.back().checksum;
            headers.back().next = pageNumbers[headers.size()];
            headers.back().nextChecksum = header.checksum;
        }
        const auto bytes = pageBytes(pageNumbers[headers.size()]);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        headers.push_back(header);
        position = headerEnd;
    };
    const auto current = [&]() { return pageBytes(pageNumbers[headers.size() - 1]); };
    startPage();
    for (const MediaItem& item : items) {
        // A record header is not split between pages: with fewer than 64 bytes left the rest stays
        // zero and a new page begins.
        if (pageSize() - position < kHeaderSize) {
            startPage();
        }
        // This reference points into the vector, which startPage may move, so it must not be used
        // after the call further down.
        PageHeader& header = headers.back();
        const auto bytes = current();
        MediaHeader media;
        media.kind = item.kind;
        media.frameIndex = item.frameIndex;
        media.group = item.group;
        media.channelMask = item.channelMask;
        media.dataLength = item.dataLength;
        media.id = item.id;
        media.extensionLength = item.extensionLength;
        media.encode(bytes.subspan(position), order());
        // Only a record that starts on the page sets these. A page holding just the end of a
        // payload keeps an item count of 0.
        if (header.itemCount == 0) {
            header.firstItemId = item.id;
            header.timeStampBasis = timeStampBasis;
        }
        ++header.itemCount;
        header.lastItemOffset = position;
        header.lastItemId = item.id;
        // Only records of kind 0 add their channels to the mask of the page.
        if (item.kind == 0) {
            header.channelMask |= item.channelMask;
        }
        position += kHeaderSize;
        const std::uint32_t length = item.dataLength + item.extensionLength;
        // What fits on this page; the rest goes to the next. With 4096-byte pages, position 4000
        // and a length of 300, 96 bytes go here and 204 there, so the next record starts at 128 +
        // 204 = 332.
        const std::uint32_t here = std::min(length, pageSize() - position);
        for (std::uint32_t i = 0; i < here; ++i) {
            // The index counts from the start of the payload and runs on across the page break, so
            // a payload's bytes do not depend on where it was split.
            bytes[position + i] = payloadByte(item.id, i);
        }
        position += here;
        if (here < length) {
            const std::uint32_t rest = length - here;
            if (rest > pageSize() - headerEnd) {
                throw ImageError("a payload continues into one following page only");
            }
            startPage();
            const auto next = current();
            for (std::uint32_t i = 0; i < rest; ++i) {
                next[headerEnd + i] = payloadByte(item.id, here + i);
            }
            position = headerEnd + rest;
            // The first item of this page lies behind the continued payload. Reading from the page
            // header's end instead would take payload bytes for a record. If the rest fills the
            // page exactly, this is the page size and the next record opens another page.
            headers.back().firstItemOffset = position;
        }
    }
    for (std::size_t i = 0; i < headers.size(); ++i) {
        writeHeader(pageNumbers[i], headers[i]);
    }
    putTrack(TrackEntry{code(type), 0xFFFFFFFF, pageNumbers[0], pageNumbers[headers.size() - 1],
                        headers.front().checksum, headers.back().checksum});
    return headers;
}

// Common frame of the one-page types: clears the page, lets fill write the items and complete the
// header, then encodes the header. That order lets fill use the fresh page. First and last page of
// the track entry are the same.
PageHeader ImageBuilder::writeRingOrJournal(std::uint32_t page, std::string_view type, std::uint32_t itemSize,
                                            bool addTrack, const std::function<void(PageHeader&)>& fill) {
    PageHeader header = newHeader(type, itemSize);
    const auto bytes = pageBytes(page);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    fill(header);
    writeHeader(page, header);
    if (addTrack) {
        putTrack(TrackEntry{code(type), 0xFFFFFFFF, page, page, header.checksum, header.checksum});
    }
    return header;
}

// Writes the free intervals into consecutive ring slots from firstSlot on, each as its first and
// last page number. As many intervals as the ring has slots are accepted.
PageHeader ImageBuilder::writeFreeRing(std::uint32_t page, std::span<const FreeInterval> intervals,
                                       std::uint32_t firstSlot, bool addTrack) {
    const RingGeometry ring{pageSize(), kFreeItemSize};
    if (intervals.size() > ring.capacity() || firstSlot >= ring.capacity()) {
        throw ImageError("the free ring holds at most " + std::to_string(ring.capacity()) + " items");
    }
    return writeRingOrJournal(page, pagetype::kFreePageList, kFreeItemSize, addTrack,
                              [&](PageHeader& header) {
                                  const auto bytes = pageBytes(page);
                                  header.firstItemOffset = ring.slotOffset(firstSlot);
                                  std::uint32_t at = header.firstItemOffset;
                                  for (const FreeInterval& interval : intervals) {
                                      put32(bytes, at, interval.first, order());
                                      put32(bytes, at + 4, interval.last, order());
                                      at = ring.nextOffset(at);
                                  }
                                  // A ring's last item offset is where the next item goes.
                                  header.lastItemOffset = at;
                                  // With no intervals both offsets are equal, so the number of
                                  // items has to be read from the count and not from the offsets.
                                  header.itemCount = static_cast<std::uint32_t>(intervals.size());
                              });
}

// Joins the encoded entries without gaps, as their lengths may differ, and passes the start of the
// last one along.
PageHeader ImageBuilder::writeJournal(std::uint32_t page, const std::vector<JournalEntry>& entries,
                                      bool addTrack) {
    std::vector<std::uint8_t> raw;
    std::uint32_t last = page::kHeaderSize;
    for (const JournalEntry& entry : entries) {
        // Taken before the entry is appended: after a first entry of 40 bytes the second starts at
        // 168. Without entries it stays at the end of the page header.
        last = static_cast<std::uint32_t>(page::kHeaderSize + raw.size());
        const auto bytes = entry.encode(order());
        raw.insert(raw.end(), bytes.begin(), bytes.end());
    }
    return writeJournalBytes(page, raw, static_cast<std::uint32_t>(entries.size()), last, addTrack);
}

// Stores raw journal bytes with the count and last offset just as given, without comparing them
// with the bytes. An item size of 0 goes into the header. Bytes that do not fit the page throw in
// writeBytes.
PageHeader ImageBuilder::writeJournalBytes(std::uint32_t page, std::span<const std::uint8_t> entries,
                                           std::uint32_t count, std::uint32_t lastItemOffset, bool addTrack) {
    return writeRingOrJournal(page, pagetype::kJournal, 0, addTrack, [&](PageHeader& header) {
        writeBytes(page, page::kHeaderSize, entries);
        header.itemCount = count;
        header.lastItemOffset = lastItemOffset;
    });
}

// Damages one link of this page only; the neighbour keeps its side, so the two disagree. The
// numbers move up by one, while the checksums are XORed with a constant other than zero, which is
// sure to change them and which a second call undoes.
void ImageBuilder::breakLink(std::uint32_t page, Link link) {
    editHeader(page, [&](PageHeader& header) {
        switch (link) {
            case Link::Previous:
                header.previous = header.previous + 1;
                break;
            case Link::Next:
                header.next = header.next + 1;
                break;
            case Link::PreviousChecksum:
                header.previousChecksum ^= 0x5A5A5A5A;
                break;
            case Link::NextChecksum:
                header.nextChecksum ^= 0x5A5A5A5A;
                break;
        }
    });
}

// The neighbours and the track entry keep the old value, so each reference to this page stops
// matching.
void ImageBuilder::breakChecksum(std::uint32_t page) {
    editHeader(page, [](PageHeader& header) { header.checksum ^= 0x00FF00FF; });
}

// Makes the page disagree with the superblock while its links stay whole.
void ImageBuilder::breakSuperChecksum(std::uint32_t page) {
    editHeader(page, [](PageHeader& header) { header.superChecksum ^= 0x0F0F0F0F; });
}

// Moves the end of an existing track entry to another page, taking the checksum that page has now.
// The links between the pages are not touched, so the entry may name a page the chain does not end
// on.
void ImageBuilder::recordLastPage(std::string_view type, std::uint32_t page) {
    std::optional<TrackEntry> entry = track(type);
    if (!entry) {
        throw std::invalid_argument("recordLastPage: no track entry of that type");
    }
    entry->lastPage = page;
    entry->lastChecksum = header(page).checksum;
    putTrack(*entry);
}

// Clears the header along with the items. The page still counts as written, and whatever referred
// to it still does.
void ImageBuilder::zeroPage(std::uint32_t page) {
    std::span<std::uint8_t> bytes = pageBytes(page);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
}

// Ties from back to to, with matching numbers and checksums on both sides, so the new link itself
// shows no mismatch. In a chain 1, 2, 3, the call makeCycle(3, 1) makes 1 follow 3, and a walk
// along next no longer reaches 0. A former neighbour of either page keeps its old link.
void ImageBuilder::makeCycle(std::uint32_t from, std::uint32_t to) {
    const PageHeader target = header(to);
    const PageHeader source = header(from);
    editHeader(from, [&](PageHeader& header) {
        header.next = to;
        header.nextChecksum = target.checksum;
    });
    editHeader(to, [&](PageHeader& header) {
        header.previous = from;
        header.previousChecksum = source.checksum;
    });
}

// Changes the stated count alone; items and last offset stay, so the header may claim more or
// fewer items than there are.
void ImageBuilder::setItemCount(std::uint32_t page, std::uint32_t count) {
    editHeader(page, [&](PageHeader& header) { header.itemCount = count; });
}

// Takes both offsets unchecked, so they may lie inside the header or past the page.
void ImageBuilder::setItemOffsets(std::uint32_t page, std::uint32_t first, std::uint32_t last) {
    editHeader(page, [&](PageHeader& header) {
        header.firstItemOffset = first;
        header.lastItemOffset = last;
    });
}

void ImageBuilder::setItemSize(std::uint32_t page, std::uint32_t size) {
    editHeader(page, [&](PageHeader& header) { header.itemSize = size; });
}

// A size that was set wins; otherwise it is the data offset, all pages of the page count and one
// more block of superblock size. The writers treat it as a minimum.
std::uint64_t ImageBuilder::regionSize() const {
    if (_regionSize) {
        return *_regionSize;
    }
    return std::uint64_t{_superBlock.dataOffset} + std::uint64_t{pageCount()} * pageSize() +
           superblock::kSize;
}

// Page 1 starts at the data offset and page 3 two page sizes later. The page must not be 0, which
// pageBytes keeps out of the map.
std::uint64_t ImageBuilder::pageOffset(std::uint32_t page) const {
    return std::uint64_t{_superBlock.dataOffset} + (std::uint64_t{page} - 1) * pageSize();
}

std::vector<std::uint8_t> ImageBuilder::bytes() const {
    std::uint64_t size = regionSize();
    for (const auto& [number, page] : _pages) {
        // A page beyond the region makes the image longer instead of being cut.
        size = std::max(size, pageOffset(number) + page.size());
    }
    std::vector<std::uint8_t> image(size);
    const auto block = superBlockBytes();
    std::copy(block.begin(), block.end(), image.begin());
    for (const auto& [number, page] : _pages) {
        std::copy(page.begin(), page.end(), image.begin() + static_cast<std::ptrdiff_t>(pageOffset(number)));
    }
    return image;
}

// Gives the same content as bytes() without building it in memory: ranges between the written
// pages are left as holes.
void ImageBuilder::writeSparseFile(const std::string& path) const {
    OutputFile file(path);
    file.writeAt(0, superBlockBytes());
    std::uint64_t end = regionSize();
    for (const auto& [number, page] : _pages) {
        file.writeAt(pageOffset(number), page);
        end = std::max(end, pageOffset(number) + page.size());
    }
    // Comes last, when the furthest end is known, and adds the empty range behind the last page.
    file.truncate(end);
}

DiskLayout ImageBuilder::diskLayout() const {
    DiskLayout layout;
    // Rounded up, so that a region ending inside a sector still has all its bytes in the
    // partition.
    layout.p3Sectors = static_cast<std::uint32_t>((regionSize() + mbr::kSectorSize - 1) / mbr::kSectorSize);
    // Derived from the superblock's checksum rather than drawn anew, so every call gives the same
    // signature and the generator is not moved.
    layout.diskSignature = _superBlock.superChecksum ^ 0xD15C0000;
    return layout;
}

// Builds the first sector of the disk with three partitions, the storage region being the third.
// The fourth entry stays zero, which marks it unused.
std::vector<std::uint8_t> ImageBuilder::masterBootRecord(const DiskLayout& layout) {
    std::vector<std::uint8_t> sector(mbr::kSectorSize);
    put32(sector, 440, layout.diskSignature, Order::Little);
    putPartition(sector, 0, mbr::kLinuxType, layout.p1Start, layout.p1Sectors);
    putPartition(sector, 1, mbr::kLinuxType, layout.p2Start, layout.p2Sectors);
    putPartition(sector, 2, mbr::kStorageType, layout.p3Start, layout.p3Sectors);
    // The two bytes that mark a sector as a master boot record; partition readers look for them.
    sector[mbr::kSignatureAt] = 0x55;
    sector[mbr::kSignatureAt + 1] = 0xAA;
    return sector;
}

std::vector<std::uint8_t> ImageBuilder::diskBytes() const {
    const DiskLayout layout = diskLayout();
    const auto region = bytes();
    std::vector<std::uint8_t> disk(
        std::max<std::uint64_t>(layout.diskSize(), layout.regionOffset() + region.size()));
    const auto sector = masterBootRecord(layout);
    std::copy(sector.begin(), sector.end(), disk.begin());
    std::copy(region.begin(), region.end(),
              disk.begin() + static_cast<std::ptrdiff_t>(layout.regionOffset()));
    return disk;
}

// The sparse counterpart of diskBytes(). Page offsets count from the start of the region, so each
// write adds the offset of the third partition.
void ImageBuilder::writeSparseDisk(const std::string& path) const {
    const DiskLayout layout = diskLayout();
    OutputFile file(path);
    file.writeAt(0, masterBootRecord(layout));
    const std::uint64_t base = layout.regionOffset();
    file.writeAt(base, superBlockBytes());
    // Starts from the full size of the layout, so the file covers its partitions even where
    // nothing was written.
    std::uint64_t end = layout.diskSize();
    for (const auto& [number, page] : _pages) {
        file.writeAt(base + pageOffset(number), page);
        end = std::max(end, base + pageOffset(number) + page.size());
    }
    file.truncate(end);
}

}  // namespace strgimage
