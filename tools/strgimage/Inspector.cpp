/*
 * Reads a storage image through a byte source, checks its structures against one another and
 * renders the findings as text or JSON. The checks fill one Report in a fixed order: the region's
 * place, the superblock, the track chains, the free ring, the journal, the links between tracks
 * and last the page accounting, each step building on what earlier ones left in the report. A
 * fault is recorded as text and the work goes on where it still can; a superblock that cannot be
 * used or a failed read ends it with the verdict unreadable. The final verdict comes from the list
 * of problems the report can name, and both renderers work from the finished report alone, without
 * going back to the image.
 */
#include "tools/strgimage/Inspector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/strgimage/Records.h"

namespace strgimage {

namespace {

// The timeline entry kind of a text-in line.
constexpr std::uint16_t kTextInEntryKind = 3;

// Formats like printf into a fixed buffer; a longer result is cut to 511 characters. The
// declaration stands apart from the definition because GCC takes the format attribute only on a
// declaration; with it the compiler checks each call's arguments against its pattern.
std::string textf(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string textf(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// An image in a file or on a block device. The object owns the descriptor and closes it in the
// destructor, so it must not be copied: two copies would close the same number twice.
class FileSource : public ImageSource {
public:
    explicit FileSource(const std::string& path)
        : _path(path), _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (_fd < 0) {
            throw ImageReadError("cannot open " + path + ": " + std::strerror(errno));
        }
        struct stat status {};
        if (::fstat(_fd, &status) != 0) {
            // Closing may overwrite errno, so the cause is kept first. The descriptor has to be
            // closed by hand here, since a constructor that throws never gets its destructor run.
            const int error = errno;
            ::close(_fd);
            throw ImageReadError("cannot stat " + path + ": " + std::strerror(error));
        }
        _size = static_cast<std::uint64_t>(status.st_size);
        if (S_ISBLK(status.st_mode)) {
            // fstat answers 0 for a device; its end is its size.
            const off_t end = ::lseek(_fd, 0, SEEK_END);
            // A failed lseek answers -1, which would become a huge size once unsigned. Counting it
            // as 0 makes the superblock check report the image as too short instead.
            _size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    ~FileSource() override { ::close(_fd); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return _size; }
    // Fills the whole of out: what lies past the end of the image stays zero from the first line.
    // With a size of 4100, a read of 128 bytes at 4096 gives 4 bytes of the file and 124 zeros.
    // pread takes its own offset, so the object can stay const and the position lseek left behind
    // does not matter.
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        std::size_t done = 0;
        // pread may deliver fewer bytes than asked, so the loop goes on from where the last call
        // stopped until the buffer is full or the known size is reached.
        while (done < out.size() && offset + done < _size) {
            const ssize_t n =
                ::pread(_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            // A signal interrupted the call before anything was read; the same range is asked for
            // again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw ImageReadError(textf("read of %s at %" PRIu64 " failed: %s", _path.c_str(),
                                           offset + done, std::strerror(errno)));
            }
            // The file ended before the size taken in the constructor, as when it was shortened
            // meanwhile. Without this exit done would never grow and the loop would not end.
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::string _path;
    int _fd;
    std::uint64_t _size = 0;
};

// An image already in memory. It borrows the bytes, so the caller's buffer must outlive it, and it
// keeps the same rule as FileSource: reads past the end give zeros.
class MemorySource : public ImageSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}
    std::uint64_t size() const override { return _bytes.size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        // Leaving here keeps the subtraction below from wrapping round when the offset lies past
        // the end.
        if (offset >= _bytes.size()) {
            return;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), _bytes.size() - offset));
        std::copy_n(_bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    }

private:
    std::span<const std::uint8_t> _bytes;
};

bool isOneOf(const Code& type, std::initializer_list<std::string_view> types) {
    return std::any_of(types.begin(), types.end(), [&](std::string_view t) { return type == code(t); });
}

// Tracks whose items all have the page's item size, laid out back to back from the first
// item offset: their offsets and count must agree.
bool hasFixedLayout(const Code& type) {
    // Media pages are left out because payloads lie between their headers, and journal pages
    // because their entries differ in size. The free ring has items of one size but wraps, so
    // itemProblems checks it by a rule of its own.
    return isOneOf(type, {pagetype::kTimeline, pagetype::kEvent, pagetype::kRecordingTable, pagetype::kTextIn,
                          pagetype::kBad});
}

// Reads the storage region of one image and judges it.
class Inspection {
public:
    // Keeps references only, so source and report must outlive the object. The report is filled in
    // place: when a read throws half-way, what was found until then is still there for the caller.
    Inspection(const ImageSource& source, Report& report) : _source(source), _report(report) {}

    void run(const InspectOptions& options) {
        // Comes first because every offset read later is counted from the region offset it stores.
        locateRegion(options);
        if (!readSuperBlock()) {
            return;
        }
        // The walked chains must be complete before the steps below: the two cross-checks look up
        // their pages in them, and account counts pages from the chains and from the free ring's
        // items.
        for (const TrackEntry& entry : tracks()) {
            _report.chains.push_back(walkChain(entry));
        }
        readFreeRing();
        readJournal();
        checkRecordingTable();
        checkTextInEntries();
        account();
    }

private:
    // An offset given by the caller wins over the partition table and is not checked here;
    // readSuperBlock compares it with the image size. Without one, sector 0 decides, and an image
    // with no storage partition is taken to begin with the region itself.
    void locateRegion(const InspectOptions& options) {
        if (options.offset) {
            _report.regionOffset = *options.offset;
            _report.regionSource = "--offset";
            return;
        }
        std::vector<std::uint8_t> sector(mbr::kSectorSize);
        _source.read(0, sector);
        if (const auto partition = storagePartition(sector)) {
            // Widened before the multiplication, since 32 bits would overflow from sector 8388608
            // (4 GiB) on. A partition starting at sector 6144 gives 6144 * 512 = 3145728.
            _report.regionOffset = std::uint64_t{partition->startSector} * mbr::kSectorSize;
            _report.regionSource = "MBR partition 3";
        } else {
            _report.regionOffset = 0;
            _report.regionSource = "no MBR";
        }
    }

    // Answers false in every case, so that readSuperBlock can record the reason and leave with one
    // return statement.
    bool unreadable(std::string reason) {
        _report.verdict = Verdict::Unreadable;
        _report.unreadableReason = std::move(reason);
        return false;
    }

    // Two grades of fault are told apart. A short image, a wrong magic, a version too new or an
    // impossible page size end the inspection, because no page could be located or decoded
    // reliably. Faults found after that go into superBlockProblems, and the answer is still true.
    bool readSuperBlock() {
        if (_source.size() < _report.regionOffset + superblock::kSize) {
            return unreadable(textf("image of %" PRIu64 " bytes too short for the superblock at %" PRIu64,
                                    _source.size(), _report.regionOffset));
        }
        std::vector<std::uint8_t> block(superblock::kSize);
        _source.read(_report.regionOffset, block);
        // The decoded fields go into the report before they are judged, so that the renderers can
        // show the superblock even when one of the checks below refuses it.
        SuperBlockFields& sb = _report.superBlock.emplace(SuperBlockFields::decode(block));
        if (std::string_view(sb.magic.data(), sb.magic.size()) != superblock::kMagic) {
            return unreadable("no storage magic at the region's start");
        }
        if (sb.version > superblock::kNewestVersion) {
            return unreadable(textf("format version %u is above %u", sb.version, superblock::kNewestVersion));
        }
        // Later code divides by the page size and subtracts the header size from it. A non-zero
        // multiple of 4096 is at least 4096, which keeps both in range.
        if (sb.pageSize == 0 || sb.pageSize % 4096 != 0) {
            return unreadable(textf("page size %u is not a non-zero multiple of 4096", sb.pageSize));
        }
        // Must be set before the first page header is decoded; headers, items and journal entries
        // are all read in this order.
        _order = sb.storageOrder();
        // Versions below 3 keep two track areas and use the one with the larger stamp.
        if (sb.version < 3 && sb.areaB.stamp > sb.areaA.stamp) {
            // Only a strictly larger stamp moves to area B; equal stamps leave the report's
            // initial area in use. From version 3 on the stamps are not compared at all.
            _report.trackArea = 'B';
        }
        const TrackArea& area = _report.trackArea == 'A' ? sb.areaA : sb.areaB;
        // The count is only reported. The walk goes over the decoded entries themselves, so a
        // count that is too large does not make it read further.
        if (area.count > superblock::kMaxTracks) {
            _report.superBlockProblems.push_back(textf("track area %c counts %u entries, more than %u fit",
                                                       _report.trackArea, area.count,
                                                       superblock::kMaxTracks));
        }
        // insert answers false in second for a type already there. A track listed twice is still
        // walked once per entry, whereas trackPage and chainOf take the first entry of a type.
        std::set<Code> seen;
        for (const TrackEntry& entry : area.entries) {
            if (!seen.insert(entry.type).second) {
                _report.superBlockProblems.push_back("track " + codeText(entry.type) + " is listed twice");
            }
        }
        // Page 1 begins at the data offset, so a smaller value makes it share bytes with the
        // superblock. The inspection goes on, and pageOffset uses the value as it stands.
        if (sb.dataOffset < superblock::kSize) {
            _report.superBlockProblems.push_back(
                textf("data offset %u puts page 1 inside the superblock", sb.dataOffset));
        }
        return true;
    }

    // The entries of the area chosen in readSuperBlock. It may be called only after that has
    // answered true, since it dereferences the optional superblock.
    const std::vector<TrackEntry>& tracks() const {
        const SuperBlockFields& sb = *_report.superBlock;
        return _report.trackArea == 'A' ? sb.areaA.entries : sb.areaB.entries;
    }

    // Pages are numbered from 1. With region offset 0, data offset 8192 and page size 4096, page 3
    // starts at 8192 + 2 * 4096 = 16384. Page 0 would wrap round to a meaningless offset, so
    // callers check the number against 1..pageCount first.
    std::uint64_t pageOffset(std::uint32_t page) const {
        const SuperBlockFields& sb = *_report.superBlock;
        return _report.regionOffset + sb.dataOffset + (std::uint64_t{page} - 1) * sb.pageSize;
    }

    // Asks only for the header to lie within the image. A page cut off further in still passes,
    // and readPage then gives fewer bytes than the page size; code that reads items must therefore
    // compare with the size of the returned bytes, not with the page size.
    bool pageInImage(std::uint32_t page) const {
        return pageOffset(page) + page::kHeaderSize <= _source.size();
    }

    PageHeader readHeader(std::uint32_t page) const {
        std::vector<std::uint8_t> bytes(page::kHeaderSize);
        _source.read(pageOffset(page), bytes);
        return PageHeader::decode(bytes, _order);
    }

    // The page's bytes as far as the image holds them: a crafted page size cannot make the
    // inspector allocate more than the image's own size.
    std::vector<std::uint8_t> readPage(std::uint32_t page) const {
        const std::uint64_t offset = pageOffset(page);
        // An offset at or past the end counts as nothing held, which also keeps the subtraction
        // from wrapping.
        const std::uint64_t held = _source.size() > offset ? _source.size() - offset : 0;
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(_report.superBlock->pageSize, held)));
        _source.read(offset, bytes);
        return bytes;
    }

    // Faults of a page's item fields, judged alone.
    std::vector<std::string> itemProblems(const PageHeader& header) const {
        // The tests go from the plain fields to values derived from them, and several return
        // early: once an offset, the item size or the count is wrong, the arithmetic that follows
        // would divide by zero, wrap round or only produce follow-up messages.
        const std::uint32_t size = _report.superBlock->pageSize;
        const auto headerSize = static_cast<std::uint32_t>(page::kHeaderSize);
        std::vector<std::string> problems;
        const bool ring = header.type == code(pagetype::kFreePageList);
        if (header.firstItemOffset < headerSize || header.firstItemOffset >= size) {
            problems.push_back(
                textf("first item offset %u outside %u..%u", header.firstItemOffset, headerSize, size - 1));
        }
        if (header.lastItemOffset < headerSize || header.lastItemOffset >= size) {
            problems.push_back(
                textf("last item offset %u outside %u..%u", header.lastItemOffset, headerSize, size - 1));
        }
        // What follows subtracts the header size from both offsets, which would wrap round for an
        // offset inside the header.
        if (!problems.empty()) {
            return problems;
        }
        // A media page that begins with the rest of an overflowing payload holds its first
        // item offset after those bytes even while it holds no item, and rings wrap: only
        // pages of items in a row order their offsets.
        const bool inRow = hasFixedLayout(header.type) || header.type == code(pagetype::kMedia);
        if (inRow && header.itemCount > 0 && header.firstItemOffset > header.lastItemOffset) {
            problems.push_back(textf("first item offset %u after last item offset %u", header.firstItemOffset,
                                     header.lastItemOffset));
        }
        if ((ring || hasFixedLayout(header.type)) && header.itemSize == 0) {
            problems.push_back("item size 0 in a track of fixed-size items");
            return problems;
        }
        // For the remaining types an item size of 0 is no fault, but no capacity can be worked out
        // from it, so the checks end here.
        if (header.itemSize == 0) {
            return problems;
        }
        // How many whole items fit behind the header. A 4096-byte page with a 128-byte header and
        // 8-byte items has room for 3968 / 8 = 496; a remainder too small for an item is left
        // unused.
        const std::uint32_t capacity = (size - headerSize) / header.itemSize;
        if (header.itemCount > capacity) {
            problems.push_back(textf("item count %u above the capacity %u", header.itemCount, capacity));
            return problems;
        }
        if (ring) {
            const RingGeometry geometry{size, header.itemSize};
            // Both offsets must fall on a slot boundary and before the end of the last slot. With
            // 4096-byte pages and 8-byte items the slots start at 128, 136 and so on up to 4088.
            // An offset between two slots would make slotOf name a slot the header does not mean.
            if ((header.firstItemOffset - headerSize) % header.itemSize != 0 ||
                (header.lastItemOffset - headerSize) % header.itemSize != 0 ||
                header.firstItemOffset >= geometry.slotOffset(capacity) ||
                header.lastItemOffset >= geometry.slotOffset(capacity)) {
                problems.push_back(textf("ring offsets %u and %u are not item slots", header.firstItemOffset,
                                         header.lastItemOffset));
            } else {
                // In a ring the last item offset names the slot after the last item, wrapped round
                // at the capacity. With 496 slots of 8 bytes, 4 items from slot 494 fill slots
                // 494, 495, 0 and 1, so the end is (494 + 4) % 496 = 2, at offset 128 + 2 * 8 =
                // 144. A full ring therefore ends where it starts, just as an empty one does, and
                // only the count tells them apart.
                const std::uint32_t expected = geometry.slotOffset(
                    (geometry.slotOf(header.firstItemOffset) + header.itemCount) % capacity);
                if (header.lastItemOffset != expected) {
                    problems.push_back(textf("ring end offset %u, expected %u for %u items from %u",
                                             header.lastItemOffset, expected, header.itemCount,
                                             header.firstItemOffset));
                }
            }
            return problems;
        }
        if (hasFixedLayout(header.type) && header.itemCount > 0) {
            // Here, unlike in the ring, the last item offset is the start of the last item: 3
            // items of 64 bytes from 128 give 128 + 2 * 64 = 256. The sum is taken in 64 bits
            // because with very large pages it may pass 32.
            const std::uint64_t expectedLast =
                header.firstItemOffset + std::uint64_t{header.itemCount - 1} * header.itemSize;
            if (header.lastItemOffset != expectedLast) {
                problems.push_back(textf("last item offset %u, expected %" PRIu64 " for %u items of %u bytes",
                                         header.lastItemOffset, expectedLast, header.itemCount,
                                         header.itemSize));
            } else if (std::uint64_t{header.lastItemOffset} + header.itemSize > size) {
                // The capacity test assumes items right behind the header, so a later first offset
                // can still push the last one over the edge. In a 4096-byte page 62 items of 64
                // bytes fit; from offset 160 the last starts at 160 + 61 * 64 = 4064 and would end
                // at 4128.
                problems.push_back(textf("last item at %u runs past the page end", header.lastItemOffset));
            }
            // Only the order of the two IDs is judged, not their distance, so gaps between the IDs
            // of a page are no fault.
            if (header.firstItemId > header.lastItemId) {
                problems.push_back(textf("first item ID %" PRIu64 " above last item ID %" PRIu64,
                                         header.firstItemId, header.lastItemId));
            }
        }
        return problems;
    }

    // Keeps the first fault only: once ok is false, further calls change nothing. The verdict of a
    // chain thus names the earliest fault of the walk, and the page reports keep the rest.
    static void breakChain(ChainReport& chain, std::uint32_t page, std::string reason) {
        if (chain.ok) {
            chain.ok = false;
            chain.brokenAt = page;
            chain.reason = std::move(reason);
        }
    }

    // Follows the next links from the track's first page to its last and compares each header with
    // what the track entry and the page before said about it. The walk ends at the last page, at a
    // page that cannot be read or at the first link fault. A page with faulty item fields alone
    // marks the chain broken but is passed, because its links still lead on.
    ChainReport walkChain(const TrackEntry& entry) {
        const SuperBlockFields& sb = *_report.superBlock;
        ChainReport chain;
        chain.entry = entry;
        std::set<std::uint32_t> visited;
        std::uint32_t current = entry.firstPage;
        // What the page about to be read must carry as its own checksum: for the first page the
        // track entry says so, after that the next checksum of the page before. checksumSource
        // changes along with it and only serves the message.
        std::uint32_t expectedChecksum = entry.firstChecksum;
        const char* checksumSource = "the track's first-page checksum";
        std::optional<std::pair<std::uint32_t, std::uint32_t>> previous;  // number, checksum
        std::string firstPageLink;
        for (;;) {
            // A 0 can only arrive here from the track entry's first page; a next link of 0 before
            // the last page is caught further down and ends the walk there.
            if (current == 0 || current > sb.pageCount) {
                breakChain(chain, current, textf("page %u outside 1..%u", current, sb.pageCount));
                break;
            }
            // Tested before the header is read, so that a loop is reported as a cycle and not as a
            // wrong previous link. In a chain 2, 3, 2 the third step finds page 2 already in the
            // set. The visited pages are distinct numbers in 1..pageCount, so the walk cannot take
            // more than pageCount steps.
            if (visited.size() >= sb.pageCount || !visited.insert(current).second) {
                breakChain(chain, current, textf("page %u reached again: the chain is a cycle", current));
                break;
            }
            if (!pageInImage(current)) {
                breakChain(chain, current, "page lies beyond the end of the image");
                break;
            }
            PageReport page;
            page.number = current;
            page.header = readHeader(current);
            const PageHeader& header = page.header;
            std::vector<std::string> linkProblems;
            // All link faults of the page are gathered, though only the first one becomes the
            // chain's reason.
            if (header.type != entry.type) {
                linkProblems.push_back("type " + codeText(header.type) + ", expected " +
                                       codeText(entry.type));
            }
            if (header.checksum != expectedChecksum) {
                linkProblems.push_back(textf("checksum 0x%08x, expected 0x%08x from %s", header.checksum,
                                             expectedChecksum, checksumSource));
            }
            if (header.superChecksum != sb.superChecksum) {
                linkProblems.push_back(
                    textf("super checksum 0x%08x, expected 0x%08x", header.superChecksum, sb.superChecksum));
            }
            if (!previous && (header.previous != 0 || header.previousChecksum != 0)) {
                // A track's first page links back to nothing: a link here is a damaged word, or a
                // cut that left its predecessor named. Told once the walk is done, so that a
                // fault further on (a cycle back to this page) is named as what it is.
                firstPageLink = textf("previous link %u (checksum 0x%08x) on the track's first page",
                                      header.previous, header.previousChecksum);
            }
            if (previous) {
                const auto [number, checksum] = *previous;
                if (header.previous != number) {
                    // The checksum of the neighbour is compared only when the link names the right
                    // page; for a wrong page it would be a second message about the same damage.
                    linkProblems.push_back(textf("previous link %u, expected %u", header.previous, number));
                } else if (header.previousChecksum != checksum) {
                    linkProblems.push_back(textf("previous checksum 0x%08x, expected 0x%08x of page %u",
                                                 header.previousChecksum, checksum, number));
                }
            }
            // The end is recognised by the page number in the track entry, not by a next link of
            // 0. The two tests on next below hold the link against that, and run only while the
            // page has no other link fault.
            const bool last = current == entry.lastPage;
            if (last && header.checksum != entry.lastChecksum) {
                linkProblems.push_back(
                    textf("checksum 0x%08x, expected the track's last-page checksum 0x%08x", header.checksum,
                          entry.lastChecksum));
            }
            if (last && linkProblems.empty() && header.next != 0) {
                linkProblems.push_back(textf("next link %u after the track's last page", header.next));
            }
            if (!last && linkProblems.empty() && header.next == 0) {
                linkProblems.push_back(textf("no next link before the track's last page %u", entry.lastPage));
            }
            page.problems = linkProblems;
            // Item fields are judged only on a page that belongs to the chain; those of a page
            // reached by a wrong link would say nothing about this track.
            if (linkProblems.empty()) {
                page.problems = itemProblems(header);
            }
            if (!page.problems.empty()) {
                breakChain(chain, current, page.problems.front());
            }
            // header refers into page, which the next line moves away. The copy keeps the checksum
            // and the next link readable for the following round.
            const PageHeader walked = header;
            chain.pages.push_back(std::move(page));
            // Stops at link faults, not at page.problems: past a wrong header the next link leads
            // nowhere known, while wrong item fields leave it usable.
            if (!linkProblems.empty() || last) {
                break;
            }
            previous.emplace(current, walked.checksum);
            expectedChecksum = walked.nextChecksum;
            checksumSource = "the previous page's next checksum";
            current = walked.next;
        }
        if (chain.ok && !firstPageLink.empty()) {
            breakChain(chain, entry.firstPage, firstPageLink);
        }
        return chain;
    }

    // The first page of the first entry with this type. Its callers use it for the free ring and
    // the journal, of which they read that one page.
    std::optional<std::uint32_t> trackPage(std::string_view type) const {
        for (const TrackEntry& entry : tracks()) {
            if (entry.type == code(type)) {
                return entry.firstPage;
            }
        }
        return std::nullopt;
    }

    // Checks a page number taken from the image before it is used. After true, readPage returns at
    // least a whole header, so decoding it stays within the bytes.
    bool usablePage(std::uint32_t page, std::vector<std::string>& problems) const {
        if (page == 0 || page > _report.superBlock->pageCount) {
            problems.push_back(textf("page %u outside 1..%u", page, _report.superBlock->pageCount));
            return false;
        }
        if (!pageInImage(page)) {
            problems.push_back("page lies beyond the end of the image");
            return false;
        }
        return true;
    }

    void readFreeRing() {
        // The track entry comes first, and the superblock's free page number is used only when no
        // such track exists. With neither, the report has no ring at all, and account then treats
        // unclaimed pages differently.
        std::optional<std::uint32_t> page = trackPage(pagetype::kFreePageList);
        if (!page && _report.superBlock->freePageNumber != 0) {
            page = _report.superBlock->freePageNumber;
        }
        if (!page) {
            return;
        }
        FreeRingReport& ring = _report.freeRing.emplace();
        ring.page = *page;
        if (!usablePage(*page, ring.problems)) {
            return;
        }
        const auto bytes = readPage(*page);
        ring.header = PageHeader::decode(bytes, _order);
        if (ring.header.type != code(pagetype::kFreePageList)) {
            ring.problems.push_back("type " + codeText(ring.header.type) + ", expected FREE");
            return;
        }
        // The slot arithmetic below is built on this size, so items of another size could not be
        // located.
        if (ring.header.itemSize != kFreeItemSize) {
            ring.problems.push_back(textf("item size %u, expected %u", ring.header.itemSize, kFreeItemSize));
            return;
        }
        if (const auto problems = itemProblems(ring.header); !problems.empty()) {
            ring.problems.insert(ring.problems.end(), problems.begin(), problems.end());
            // A ring with faults is still listed when its first offset and count are usable, since
            // the items are found from these two alone. With nothing but a wrong end offset, the
            // problem is noted and all items are read.
            if (ring.header.itemCount >
                    RingGeometry{_report.superBlock->pageSize, kFreeItemSize}.capacity() ||
                ring.header.firstItemOffset < page::kHeaderSize ||
                ring.header.firstItemOffset >= _report.superBlock->pageSize ||
                (ring.header.firstItemOffset - page::kHeaderSize) % kFreeItemSize != 0) {
                return;
            }
        }
        const RingGeometry geometry{_report.superBlock->pageSize, kFreeItemSize};
        const std::uint32_t firstSlot = geometry.slotOf(ring.header.firstItemOffset);
        for (std::uint32_t i = 0; i < ring.header.itemCount; ++i) {
            FreeItemReport item;
            item.index = i;
            // Slots are taken in ring order with a wrap at the capacity: of 496 slots, 4 items
            // from slot 494 are read from 494, 495, 0 and 1. The index stays the logical position,
            // not the slot.
            item.offset = geometry.slotOffset((firstSlot + i) % geometry.capacity());
            // The image may end inside this page. The item is listed with a flag instead of being
            // read past the bytes held.
            if (item.offset + kFreeItemSize > bytes.size()) {
                item.flags.push_back("beyond the end of the image");
                ring.items.push_back(std::move(item));
                continue;
            }
            item.interval.first = get32(bytes, item.offset, _order);
            item.interval.last = get32(bytes, item.offset + 4, _order);
            if (item.interval.first == 0 || item.interval.last < item.interval.first ||
                item.interval.last > _report.superBlock->pageCount) {
                item.flags.push_back("out of range");
            } else {
                // Both ends belong to the interval: 5~9 counts as 9 - 5 + 1 = 5 pages. Pages
                // listed by two overlapping items count twice in this total, whereas account
                // counts them once.
                ring.totalPages += item.interval.last - item.interval.first + 1;
            }
            ring.items.push_back(std::move(item));
        }
        flagOverlaps(ring);
    }

    // Finds overlaps in one sweep over the intervals sorted by their start. With 10~50, 20~25 and
    // 40~60 as items 0 to 2, items 1 and 2 are both flagged against item 0; comparing item 2 only
    // with its neighbour 20~25 would miss it. The index of an item is also its position in
    // ring.items, which the lookups here depend on.
    static void flagOverlaps(FreeRingReport& ring) {
        std::vector<std::uint32_t> order;
        // Items already flagged have no usable bounds and take no part.
        for (const FreeItemReport& item : ring.items) {
            if (item.flags.empty()) {
                order.push_back(item.index);
            }
        }
        // Equal starts are ordered by index, so the result does not depend on how sort treats ties
        // and the later item gets the flag.
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return ring.items[a].interval.first < ring.items[b].interval.first ||
                   (ring.items[a].interval.first == ring.items[b].interval.first && a < b);
        });
        // The item reaching furthest so far: any later item starting at or before its end
        // overlaps it.
        std::optional<std::uint32_t> reach;
        for (std::uint32_t index : order) {
            FreeItemReport& item = ring.items[index];
            if (reach && item.interval.first <= ring.items[*reach].interval.last) {
                const std::uint32_t other = *reach;
                item.flags.push_back(textf("overlaps item %u", other));
            }
            // The reach moves only to an item that ends further on. A short interval inside a long
            // one leaves the long one in place for the items still to come.
            if (!reach || item.interval.last > ring.items[*reach].interval.last) {
                reach = index;
            }
        }
    }

    void checkEntryPage(JournalEntryReport& report, std::uint32_t page, const char* role) const {
        if (page == 0 || page > _report.superBlock->pageCount) {
            report.problems.push_back(
                textf("%s page %u outside 1..%u", role, page, _report.superBlock->pageCount));
        }
    }

    // Which of the three page slots an entry uses, and for what, depends on its type. A previous
    // or next page of 0 means there is none and passes; the pages an entry acts on must lie in
    // 1..pageCount. The caller must have set report.entry.
    void checkEntry(JournalEntryReport& report) const {
        const JournalEntry& entry = *report.entry;
        switch (entry.type) {
            case journal::kFlushPage:
            case journal::kExtractFreePage:
            case journal::kAppendFreePage:
                checkEntryPage(report, entry.pages[0], "the");
                break;
            case journal::kUpdateTrackLast:
            case journal::kUpdateTrackFirst:
                checkEntryPage(report, entry.pages[1], "new");
                if (entry.pages[0] != 0) {
                    checkEntryPage(report, entry.pages[0], "previous");
                }
                break;
            case journal::kAppendFreePageInterval:
                checkEntryPage(report, entry.pages[0], "first");
                checkEntryPage(report, entry.pages[1], "last");
                // Equal ends are fine: that is an interval of a single page.
                if (entry.pages[1] < entry.pages[0]) {
                    report.problems.push_back("interval ends before it starts");
                }
                break;
            case journal::kChangePageLink:
                checkEntryPage(report, entry.pages[1], "current");
                if (entry.pages[0] != 0) {
                    checkEntryPage(report, entry.pages[0], "previous");
                }
                if (entry.pages[2] != 0) {
                    checkEntryPage(report, entry.pages[2], "next");
                }
                break;
            default:
                break;
        }
    }

    // Decodes the journal's entries one after another. They differ in size, so the start of one is
    // known only from the one before, and the first entry that cannot be decoded ends the list.
    void readJournal() {
        const auto page = trackPage(pagetype::kJournal);
        if (!page) {
            return;
        }
        JournalReport& journalReport = _report.journal.emplace();
        journalReport.page = *page;
        if (!usablePage(*page, journalReport.problems)) {
            return;
        }
        const auto bytes = readPage(*page);
        journalReport.header = PageHeader::decode(bytes, _order);
        const PageHeader& header = journalReport.header;
        if (header.type != code(pagetype::kJournal)) {
            journalReport.problems.push_back("type " + codeText(header.type) + ", expected JNAL");
            return;
        }
        const std::uint32_t size = _report.superBlock->pageSize;
        if (header.firstItemOffset < page::kHeaderSize || header.firstItemOffset >= size) {
            journalReport.problems.push_back(textf("first item offset %u outside %zu..%u",
                                                   header.firstItemOffset, page::kHeaderSize, size - 1));
            return;
        }
        std::uint64_t at = header.firstItemOffset;
        // With no entries at all, this start value is what the last item offset must equal: the
        // first byte behind the header.
        std::uint32_t lastStart = static_cast<std::uint32_t>(page::kHeaderSize);
        for (std::uint32_t i = 0; i < header.itemCount; ++i) {
            JournalEntryReport entry;
            entry.index = i;
            entry.offset = static_cast<std::uint32_t>(at);
            // bytes is shorter than the page when the image ends inside it. With 4096-byte pages
            // and 1000 bytes held, an entry at 1200 lies beyond the image, while one at 4095 has
            // no room for its 2-byte type in the page itself.
            if (at + 2 > bytes.size()) {
                entry.problems.push_back(at + 2 > size ? "entry starts past the page end"
                                                       : "entry lies beyond the end of the image");
                journalReport.entries.push_back(std::move(entry));
                break;
            }
            const std::uint16_t type = get16(bytes, at, _order);
            const auto body = journal::bodySize(type);
            // Without a known type there is no size, and so no way to find the entry that follows.
            if (!body) {
                entry.problems.push_back(textf("unknown entry type %u", type));
                journalReport.entries.push_back(std::move(entry));
                break;
            }
            if (at + 2 + *body > bytes.size()) {
                entry.problems.push_back(
                    at + 2 + *body > size ? textf("entry of type %u runs past the page end", type)
                                          : textf("entry of type %u lies beyond the end of the image", type));
                journalReport.entries.push_back(std::move(entry));
                break;
            }
            entry.entry = JournalEntry::decode(bytes, at, _order);
            entry.text = entry.entry->text();
            checkEntry(entry);
            lastStart = entry.offset;
            at += entry.entry->size();
            journalReport.entries.push_back(std::move(entry));
        }
        // An entry that failed is in the list too, without a decoded value, so the number of
        // entries alone does not prove that all were read. Only when all were is the start of the
        // last one known and comparable with the header.
        const bool decodedAll = journalReport.entries.size() == header.itemCount &&
                                std::all_of(journalReport.entries.begin(), journalReport.entries.end(),
                                            [](const JournalEntryReport& e) { return e.entry.has_value(); });
        if (decodedAll && header.lastItemOffset != lastStart) {
            journalReport.problems.push_back(textf("last item offset %u, but the last entry starts at %u",
                                                   header.lastItemOffset, lastStart));
        }
    }

    // The walked chain of the first track with this type, or null when there is none. The pointer
    // leads into the report's chains, which must not grow while it is in use.
    const ChainReport* chainOf(std::string_view type) const {
        for (const ChainReport& chain : _report.chains) {
            if (chain.entry.type == code(type)) {
                return &chain;
            }
        }
        return nullptr;
    }

    // Each element of the recording table must name a timeline page of the track and the
    // offset of one of its entries. A stop may name offset 0 of a timeline page holding no
    // entry, as the engine writes when a stretch ends on an empty page. A broken chain is
    // already a fault and leaves its pages unknown, so either chain broken skips the check.
    void checkRecordingTable() {
        const ChainReport* table = chainOf(pagetype::kRecordingTable);
        const ChainReport* timeline = chainOf(pagetype::kTimeline);
        // A missing timeline does not skip the check: the map of pages then stays empty, and each
        // element read is reported as naming no page of the timeline.
        if (table == nullptr || !table->ok || (timeline != nullptr && !timeline->ok)) {
            return;
        }
        // Holds pointers to headers inside the report. They stay valid because only recordFaults
        // grows during the check, not the chains.
        std::map<std::uint32_t, const PageHeader*> timelinePages;
        if (timeline != nullptr) {
            for (const PageReport& page : timeline->pages) {
                timelinePages.emplace(page.number, &page.header);
            }
        }
        // The timeline pages the elements name, each read once.
        std::map<std::uint32_t, std::vector<std::uint8_t>> timelineBytes;
        for (const PageReport& page : table->pages) {
            const PageHeader& header = page.header;
            // Items shorter than a record would make decoding run into the next one, so such a
            // page is passed over.
            if (header.itemCount == 0 || header.itemSize < RecordingTableRecord::kSize) {
                continue;
            }
            const std::vector<std::uint8_t> bytes = readPage(page.number);
            for (std::uint32_t index = 0; index < header.itemCount; ++index) {
                const std::uint64_t at = header.firstItemOffset + std::uint64_t{index} * header.itemSize;
                // The image ends within the page, so the elements that follow are not held either.
                if (at + RecordingTableRecord::kSize > bytes.size()) {
                    break;
                }
                const auto element = RecordingTableRecord::decode(
                    std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(at)), _order);
                const auto found = timelinePages.find(element.position.page);
                std::string reason;
                if (found == timelinePages.end()) {
                    reason = "no page of the timeline";
                } else {
                    reason = entryStartFault(*found->second, element);
                }
                // IDs are compared only when an entry really starts at the named offset. On an
                // empty timeline page a stop is accepted without one, and there is no ID to
                // compare.
                if (reason.empty() && found != timelinePages.end() && found->second->itemCount != 0) {
                    reason = entryIdFault(timelineBytes, element);
                }
                if (!reason.empty()) {
                    _report.recordFaults.push_back({page.number, index, element.position.page,
                                                    element.position.offset, std::move(reason)});
                }
            }
        }
    }

    // Each text-in entry of the timeline (kind 3) names the line of its ID on the text-in
    // track: where one names a position, a line of its ID starts there; where one names none
    // (a repair unlinks an entry whose line's page left the track), the track holds no line of
    // its ID. Either chain broken skips the check, as for the recording table.
    void checkTextInEntries() {
        const ChainReport* timeline = chainOf(pagetype::kTimeline);
        const ChainReport* text = chainOf(pagetype::kTextIn);
        // As with the recording table, a missing text-in track does not skip the check: any entry
        // that names a position is then a fault, while unlinked ones pass.
        if (timeline == nullptr || !timeline->ok || (text != nullptr && !text->ok)) {
            return;
        }
        // Where the lines of the track start, by ID (a recorder's own line, the clock's change,
        // may share the ID of the line after it).
        std::multimap<std::uint64_t, RecordPosition> lines;
        // Built once from the whole text-in track, so that each timeline entry costs one lookup
        // instead of a search through the pages.
        if (text != nullptr) {
            for (const PageReport& page : text->pages) {
                forEachItem(page, TextInRecord::kSize,
                            [&](std::span<const std::uint8_t> item, std::uint32_t offset) {
                                lines.emplace(TextInRecord::decode(item, _order).id,
                                              RecordPosition{page.number, offset});
                            });
            }
        }
        for (const PageReport& page : timeline->pages) {
            forEachItem(page, TimelineRecord::kSize, [&](std::span<const std::uint8_t> item, std::uint32_t) {
                const TimelineRecord entry = TimelineRecord::decode(item, _order);
                if (entry.kind != kTextInEntryKind) {
                    return;
                }
                // All lines that share the entry's ID; an empty range when the track has none.
                const auto [first, end] = lines.equal_range(entry.id);
                // A position equal to a default-made one stands for no line. The two faults
                // exclude each other: an unlinked entry must find no line of its ID, and a linked
                // one must find a line at exactly its position.
                const bool unlinked = entry.mediaPosition == RecordPosition{};
                const bool found = std::any_of(
                    first, end, [&entry](const auto& line) { return line.second == entry.mediaPosition; });
                if (unlinked && first != end) {
                    _report.entryFaults.push_back(
                        textf("timeline page %u: text-in entry %" PRIu64
                              " names no line, but the text-in track holds it at %u:%u",
                              page.number, entry.id, first->second.page, first->second.offset));
                } else if (!unlinked && !found) {
                    _report.entryFaults.push_back(textf("timeline page %u: text-in entry %" PRIu64
                                                        " names %u:%u, where no line of its ID starts",
                                                        page.number, entry.id, entry.mediaPosition.page,
                                                        entry.mediaPosition.offset));
                }
            });
        }
    }

    // Calls visit with each item of a page the header's fields hold within the page, and its
    // offset; a page whose fields are faulty is the chain walk's fault, not this one's.
    template <typename Visit>
    void forEachItem(const PageReport& page, std::size_t itemSize, Visit visit) {
        const PageHeader& header = page.header;
        // itemSize is what the visitor needs, and the page's own item size may be larger: steps go
        // by the page's size, while each span has itemSize bytes. Smaller items would make a span
        // reach into the next item.
        if (header.itemCount == 0 || header.itemSize < itemSize || !itemProblems(header).empty()) {
            return;
        }
        const std::vector<std::uint8_t> bytes = readPage(page.number);
        const std::span<const std::uint8_t> all(bytes);
        for (std::uint32_t index = 0; index < header.itemCount; ++index) {
            const std::uint64_t offset =
                std::uint64_t{header.firstItemOffset} + std::uint64_t{index} * header.itemSize;
            if (offset + itemSize > bytes.size()) {
                return;
            }
            visit(all.subspan(static_cast<std::size_t>(offset), itemSize),
                  static_cast<std::uint32_t>(offset));
        }
    }

    // An element's ID is the ID of the timeline entry it names: a repair that points an element
    // at another entry must give it that entry's ID.
    std::string entryIdFault(std::map<std::uint32_t, std::vector<std::uint8_t>>& pages,
                             const RecordingTableRecord& element) {
        // pages keeps each timeline page after its first read, so many elements that name the same
        // page cause one read. The caller has already made sure that the page belongs to the
        // timeline and that an entry starts at the offset.
        auto page = pages.find(element.position.page);
        if (page == pages.end()) {
            page = pages.emplace(element.position.page, readPage(element.position.page)).first;
        }
        const std::vector<std::uint8_t>& bytes = page->second;
        // The entry lies past the end of the image, so there is no ID to compare; an empty answer
        // means no fault.
        if (std::uint64_t{element.position.offset} + TimelineRecord::kSize > bytes.size()) {
            return "";
        }
        const TimelineRecord entry = TimelineRecord::decode(
            std::span<const std::uint8_t>(bytes).subspan(element.position.offset), _order);
        if (entry.id == element.id) {
            return "";
        }
        return textf("ID %" PRIu64 ", but the entry there holds ID %" PRIu64, element.id, entry.id);
    }

    // Why the offset an element names is not where an entry of that timeline page starts;
    // empty when it is.
    static std::string entryStartFault(const PageHeader& timeline, const RecordingTableRecord& element) {
        // For entries from 128 with 64 bytes each and a count of 3, offset 256 is entry 2 and
        // passes, 300 falls between two starts, and 320 gives (320 - 128) / 64 = 3 and is past the
        // last one.
        const std::uint32_t offset = element.position.offset;
        // On a page without entries only an element with mask 0 and offset 0 passes.
        if (timeline.itemCount == 0) {
            return element.mask == 0 && offset == 0 ? "" : "the timeline page holds no entry";
        }
        // The test against the first offset has to come before the subtraction, which would wrap
        // round for a smaller offset. The one for size 0 guards the remainder.
        if (timeline.itemSize == 0 || offset < timeline.firstItemOffset ||
            (offset - timeline.firstItemOffset) % timeline.itemSize != 0) {
            return "no entry starts there";
        }
        if ((offset - timeline.firstItemOffset) / timeline.itemSize >= timeline.itemCount) {
            return textf("past the page's %u entries", timeline.itemCount);
        }
        return "";
    }

    // Sorts the pages into those in chains, free, registered as bad and left over, and lists the
    // pages claimed more than once. It must run last, and it sets the page count first because
    // noteRegistered checks numbers against it.
    void account() {
        Accounting& accounting = _report.accounting;
        accounting.pageCount = _report.superBlock->pageCount;
        std::map<std::uint32_t, int> owners;
        // Pages the bad-page register names: out of use, held by no chain and not free.
        std::map<std::uint32_t, int> registered;
        for (const ChainReport& chain : _report.chains) {
            for (const PageReport& page : chain.pages) {
                // Counts how many chains hold the page. Within one chain a page appears once,
                // since walkChain stops at a repeat, so a count above 1 means that chains share
                // it.
                ++owners[page.number];
                if (chain.entry.type == code(pagetype::kBad)) {
                    noteRegistered(page, registered);
                }
            }
        }
        // The free pages as disjoint sorted intervals.
        std::vector<FreeInterval> free;
        if (_report.freeRing) {
            for (const FreeItemReport& item : _report.freeRing->items) {
                const FreeInterval& i = item.interval;
                // Intervals flagged for overlapping still count here; only those with impossible
                // bounds are left out. The merge below makes pages named twice count once.
                if (i.first != 0 && i.first <= i.last && i.last <= accounting.pageCount) {
                    free.push_back(item.interval);
                }
            }
        }
        std::sort(free.begin(), free.end(),
                  [](const FreeInterval& a, const FreeInterval& b) { return a.first < b.first; });
        std::vector<FreeInterval> merged;
        for (const FreeInterval& interval : free) {
            // Joins intervals that overlap or touch: 3~5, 4~9 and 10~12 become 3~12. The 1 is
            // added in 64 bits, because a last page of 0xFFFFFFFF would otherwise wrap to 0.
            if (!merged.empty() && interval.first <= merged.back().last + std::uint64_t{1}) {
                merged.back().last = std::max(merged.back().last, interval.last);
            } else {
                merged.push_back(interval);
            }
        }
        for (const FreeInterval& interval : merged) {
            accounting.free += std::uint64_t{interval.last} - interval.first + 1;
        }
        const auto isFree = [&](std::uint32_t page) {
            // Finds the first interval starting after the page; as the merged ones are disjoint
            // and sorted, only the one before it can hold the page. With 3~12 and 20~22, page 15
            // leads to 20~22, and the one before ends at 12, so the page is not free.
            const auto after =
                std::upper_bound(merged.begin(), merged.end(), page,
                                 [](std::uint32_t p, const FreeInterval& i) { return p < i.first; });
            return after != merged.begin() && std::prev(after)->last >= page;
        };
        std::uint64_t chainAndFree = 0;
        for (const auto& [page, count] : owners) {
            const bool alsoFree = isFree(page);
            // Counts the pages that are in a chain and in the free list at once, which the sum
            // further down would otherwise contain twice.
            chainAndFree += alsoFree ? 1 : 0;
            if (count > 1 || alsoFree || registered.contains(page)) {
                accounting.inTwoPlaces.push_back(page);
            }
        }
        for (const auto& [page, count] : registered) {
            // The loop above has already listed a registered page that a chain holds, so it is
            // passed over and stays counted as a chain page.
            if (owners.contains(page)) {
                continue;
            }
            if (count > 1 || isFree(page)) {
                accounting.inTwoPlaces.push_back(page);
            }
            // A page both registered and free is already part of the free count, so adding it here
            // would count it twice.
            if (!isFree(page)) {
                ++accounting.registeredBad;
            }
        }
        std::sort(accounting.inTwoPlaces.begin(), accounting.inTwoPlaces.end());
        accounting.inChains = owners.size();
        // Pages held twice are taken off once. Of 16 pages with 5 in chains, 8 free, 1 of these in
        // both and 1 registered bad, 16 - (5 + 8 - 1 + 1) = 3 remain.
        accounting.unaccounted = accounting.pageCount - (accounting.inChains + accounting.free -
                                                         chainAndFree + accounting.registeredBad);
        // With a free ring, a page that nobody holds is lost and counts as a problem. Without one
        // nothing tells free pages from lost ones, so the runs go to unchained, which is only
        // shown, and they stop at the last page the file reaches.
        if (_report.freeRing) {
            noteLost(owners, registered, merged, accounting.pageCount, accounting.lost);
        } else {
            noteLost(owners, registered, merged, std::min<std::uint64_t>(accounting.pageCount, filePages()),
                     accounting.unchained);
        }
    }

    // The pages a container's file holds a byte of.
    std::uint64_t filePages() const {
        const std::uint64_t data = _report.regionOffset + superblock::kDataOffset;
        const std::uint32_t pageSize = _report.superBlock->pageSize;
        if (pageSize == 0 || _source.size() <= data) {
            return 0;
        }
        // Rounded up, so a page of which the file holds a single byte counts: with 4096-byte
        // pages, 12289 bytes of data make 4 pages.
        return (_source.size() - data + pageSize - 1) / pageSize;
    }

    // The runs of pages 1..lastPage between those held: in a chain, free, registered bad, or the
    // free list's own page when only the superblock names it.
    void noteLost(const std::map<std::uint32_t, int>& owners, const std::map<std::uint32_t, int>& registered,
                  const std::vector<FreeInterval>& free, std::uint64_t lastPage,
                  std::vector<FreeInterval>& lost) {
        // The narrowing loses nothing, since both callers pass at most the 32-bit page count.
        const auto pageCount = static_cast<std::uint32_t>(lastPage);
        std::vector<FreeInterval> held = free;
        const auto hold = [&](std::uint32_t page) {
            if (page != 0 && page <= pageCount) {
                held.push_back({page, page});
            }
        };
        for (const auto& [page, count] : owners) {
            hold(page);
        }
        for (const auto& [page, count] : registered) {
            hold(page);
        }
        // This page has no owner when only the superblock names it. It is held here and so never
        // listed as lost, though the unaccounted number in account still includes it.
        if (_report.freeRing) {
            hold(_report.freeRing->page);
        }
        std::sort(held.begin(), held.end(),
                  [](const FreeInterval& a, const FreeInterval& b) { return a.first < b.first; });
        // Sweeps the held intervals in order of their start. With lastPage 10 and 1~3, 3~3 and 6~6
        // held, next goes to 4 and stays there, then 6 leaves the gap 4~5 and next becomes 7;
        // after the loop 7~10 remains.
        std::uint64_t next = 1;  // the first page not yet known to be held
        for (const FreeInterval& interval : held) {
            if (interval.first > next) {
                lost.push_back({static_cast<std::uint32_t>(next), interval.first - 1});
            }
            // max is needed because intervals may repeat or lie inside one another, and next must
            // not go back. It has 64 bits so that a last page of 0xFFFFFFFF does not wrap to 0.
            next = std::max<std::uint64_t>(next, std::uint64_t{interval.last} + 1);
        }
        if (next <= pageCount) {
            lost.push_back({static_cast<std::uint32_t>(next), pageCount});
        }
    }

    // The page numbers a page of the register holds, 4 bytes each after the header, as far as
    // its item count and the page reach; numbers outside the storage are not pages of it.
    void noteRegistered(const PageReport& page, std::map<std::uint32_t, int>& registered) const {
        const std::vector<std::uint8_t> bytes = readPage(page.number);
        // Counted from the bytes really held, so neither a large item count nor an image that ends
        // inside the page leads to a read past them. A full 4096-byte page has room for (4096 -
        // 128) / 4 = 992 numbers.
        const std::uint64_t room =
            bytes.size() > page::kHeaderSize ? (bytes.size() - page::kHeaderSize) / 4 : 0;
        const std::uint64_t count = std::min<std::uint64_t>(page.header.itemCount, room);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t number = get32(bytes, page::kHeaderSize + 4 * i, _order);
            if (number != 0 && number <= _report.accounting.pageCount) {
                // A number listed twice gets a count of 2, which account then reports as a page in
                // two places.
                ++registered[number];
            }
        }
    }

    const ImageSource& _source;
    Report& _report;
    Order _order = Order::Little;
};

// Turns the list of problems into the verdict; lost pages are part of that list and make an image
// inconsistent too. An unreadable report keeps its verdict, as its checks did not all run.
void judge(Report& report) {
    if (report.verdict == Verdict::Unreadable) {
        return;
    }
    report.verdict = report.problems().empty() ? Verdict::Consistent : Verdict::Inconsistent;
}

// Text from the image on one line: bytes outside printable ASCII as \xNN.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that an escape in the output cannot be confused
        // with the same characters in the image: a newline becomes \x0a and a backslash \x5c.
        out += byte >= 0x20 && byte < 0x7F && c != '\\' ? std::string(1, c) : textf("\\x%02x", byte);
    }
    return out;
}

// One line with all header fields. The compiler checks the arguments against the pattern by type
// only, so two 32-bit fields in the wrong order would go unnoticed: keep the order of both lists
// in step when adding a field.
std::string headerLine(const PageHeader& h) {
    return textf(
        "type %s word4 %u prev %u:0x%08x next %u:0x%08x checksum 0x%08x super 0x%08x items %u x %u "
        "at %u..%u ids %" PRIu64 "..%" PRIu64 " channels 0x%08x basis %u section %u",
        codeText(h.type).c_str(), h.word4, h.previous, h.previousChecksum, h.next, h.nextChecksum, h.checksum,
        h.superChecksum, h.itemCount, h.itemSize, h.firstItemOffset, h.lastItemOffset, h.firstItemId,
        h.lastItemId, h.channelMask, h.timeStampBasis, h.sectionId);
}

// A tiny JSON writer: enough for the report's objects, arrays, numbers and texts.
class Json {
public:
    // Moves the text out of the writer, so it is the last call on it.
    std::string take() { return std::move(_out); }
    // Writes an opening bracket; the flag then makes the first member follow it without a comma.
    // Nothing checks that brackets pair up, so each caller must close with the matching character.
    Json& open(char bracket) {
        comma();
        _out += bracket;
        _first = true;
        return *this;
    }
    Json& close(char bracket) {
        _out += bracket;
        _first = false;
        return *this;
    }
    Json& key(std::string_view name) {
        comma();
        text(name);
        _out += ':';
        // The value after the colon is written through the same comma logic, and marking it as
        // first keeps a comma from landing between them.
        _first = true;
        return *this;
    }
    Json& value(std::string_view s) {
        comma();
        text(s);
        return *this;
    }
    Json& value(std::uint64_t n) {
        comma();
        _out += std::to_string(n);
        return *this;
    }
    Json& value(bool b) {
        comma();
        _out += b ? "true" : "false";
        return *this;
    }
    Json& field(std::string_view name, std::string_view s) { return key(name).value(s); }
    // Without this overload a text literal would go to the bool version, because the built-in
    // conversion from pointer to bool is preferred over building a string_view.
    Json& field(std::string_view name, const char* s) { return key(name).value(std::string_view(s)); }
    // Narrower numbers have to be widened by the caller: for a 32-bit argument the conversions to
    // 64 bits and to bool rank alike, and the call would be ambiguous.
    Json& field(std::string_view name, std::uint64_t n) { return key(name).value(n); }
    Json& field(std::string_view name, bool b) { return key(name).value(b); }
    Json& texts(std::string_view name, const std::vector<std::string>& values) {
        key(name).open('[');
        for (const std::string& v : values) {
            value(v);
        }
        return close(']');
    }

private:
    // Called before each key, value and opening bracket: it sets a comma unless the item is the
    // first in its bracket or follows a key.
    void comma() {
        if (!_first) {
            _out += ',';
        }
        _first = false;
    }
    void text(std::string_view s) {
        _out += '"';
        for (char c : s) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                _out += '\\';
                _out += c;
            } else if (byte < 0x20 || byte >= 0x7F) {
                _out += textf("\\u%04x", byte);
            } else {
                _out += c;
            }
        }
        _out += '"';
    }
    std::string _out;
    bool _first = true;
};

// Adds its fields to the object the caller has open and writes no brackets of its own, so a page's
// number and header end up side by side.
void headerJson(Json& json, const PageHeader& h) {
    json.field("type", codeText(h.type))
        .field("word4", std::uint64_t{h.word4})
        .field("previous", std::uint64_t{h.previous})
        .field("next", std::uint64_t{h.next})
        .field("itemSize", std::uint64_t{h.itemSize})
        .field("itemCount", std::uint64_t{h.itemCount})
        .field("firstItemOffset", std::uint64_t{h.firstItemOffset})
        .field("lastItemOffset", std::uint64_t{h.lastItemOffset})
        .field("firstItemId", h.firstItemId)
        .field("lastItemId", h.lastItemId)
        .field("channelMask", std::uint64_t{h.channelMask})
        .field("checksum", std::uint64_t{h.checksum})
        .field("previousChecksum", std::uint64_t{h.previousChecksum})
        .field("nextChecksum", std::uint64_t{h.nextChecksum})
        .field("timeStampBasis", std::uint64_t{h.timeStampBasis})
        .field("superChecksum", std::uint64_t{h.superChecksum})
        .field("sectionId", std::uint64_t{h.sectionId});
}

// Needs the report to hold a superblock, which callers check first. It is also used for a
// superblock that was refused, so the values shown may be nonsense.
void superBlockText(std::string& out, const Report& report) {
    const SuperBlockFields& sb = *report.superBlock;
    out += "superblock:\n";
    out += "  magic: " + std::string(sb.magic.begin(), sb.magic.end()) + "\n";
    out += textf("  version: %u\n", sb.version);
    out += "  repository id: " + uuidText(sb.repositoryId) + "\n";
    out += "  storage id: " + uuidText(sb.storageId) + "\n";
    out += textf("  page size: %u\n  page count: %u\n", sb.pageSize, sb.pageCount);
    out += textf("  byte order word: 0x%08x (%s-endian pages)\n", sb.byteOrderWord,
                 sb.storageOrder() == Order::Little ? "little" : "big");
    out += textf("  data offset: %u\n  free page number: %u\n", sb.dataOffset, sb.freePageNumber);
    out += "  formatted time: " + sb.formattedTime.text() + "\n";
    // The description is free text from the image; printable keeps it on one line.
    out += "  description: \"" + printable(sb.descriptionText()) + "\"\n";
    out += textf("  first timeline id: %" PRIu64 "\n", sb.firstTimelineId);
    out += "  boot time: " + sb.bootTime.text() + "\n";
    out += textf("  time stamp basis: %u\n  super checksum: 0x%08x\n  flags: 0x%08x\n", sb.timeStampBasis,
                 sb.superChecksum, sb.flags);
    out += "  recorder type: " + codeText(sb.recorderType) + "\n";
    out += textf("  track area A: stamp %" PRIu64 ", count %u\n", sb.areaA.stamp, sb.areaA.count);
    out += textf("  track area B: stamp %" PRIu64 ", count %u\n", sb.areaB.stamp, sb.areaB.count);
    out += textf("  track area used: %c\n", report.trackArea);
    for (const std::string& problem : report.superBlockProblems) {
        out += "  PROBLEM: " + problem + "\n";
    }
}

// The same fields as in the text form, under one key of the object that is open. The report must
// hold a superblock here too.
void superBlockJson(Json& json, const Report& report) {
    const SuperBlockFields& sb = *report.superBlock;
    const auto area = [&](std::string_view name, const TrackArea& a) {
        json.key(name).open('{').field("stamp", a.stamp).field("count", std::uint64_t{a.count}).close('}');
    };
    json.key("superblock").open('{');
    json.field("magic", std::string(sb.magic.begin(), sb.magic.end()))
        .field("version", std::uint64_t{sb.version})
        .field("repositoryId", uuidText(sb.repositoryId))
        .field("storageId", uuidText(sb.storageId))
        .field("pageSize", std::uint64_t{sb.pageSize})
        .field("pageCount", std::uint64_t{sb.pageCount})
        .field("byteOrderWord", std::uint64_t{sb.byteOrderWord})
        .field("byteOrder", sb.storageOrder() == Order::Little ? "little" : "big")
        .field("dataOffset", std::uint64_t{sb.dataOffset})
        .field("freePageNumber", std::uint64_t{sb.freePageNumber})
        .field("formattedTime", sb.formattedTime.text())
        .field("description", sb.descriptionText())
        .field("firstTimelineId", sb.firstTimelineId)
        .field("bootTime", sb.bootTime.text())
        .field("timeStampBasis", std::uint64_t{sb.timeStampBasis})
        .field("superChecksum", std::uint64_t{sb.superChecksum})
        .field("flags", std::uint64_t{sb.flags})
        .field("recorderType", codeText(sb.recorderType));
    area("areaA", sb.areaA);
    area("areaB", sb.areaB);
    json.field("trackArea", std::string(1, report.trackArea)).texts("problems", report.superBlockProblems);
    json.close('}');
}

}  // namespace

std::vector<std::string> Report::problems() const {
    // Lost runs come last, after all other faults. They exist only in a report whose inspection
    // reached its end, as account fills them after the last read, so an unreadable report adds
    // none here.
    std::vector<std::string> all = problemsBesidesLostPages();
    for (const FreeInterval& run : accounting.lost) {
        all.push_back(run.first == run.last
                          ? textf("page %u is in no chain and not free", run.first)
                          : textf("pages %u~%u are in no chain and not free", run.first, run.last));
    }
    return all;
}

std::vector<std::string> Report::problemsBesidesLostPages() const {
    std::vector<std::string> all;
    // The reason stands alone: faults gathered before the inspection stopped are not listed, since
    // the checks behind them are incomplete.
    if (verdict == Verdict::Unreadable) {
        all.push_back("unreadable: " + unreadableReason);
        return all;
    }
    for (const std::string& problem : superBlockProblems) {
        all.push_back("superblock: " + problem);
    }
    for (const ChainReport& chain : chains) {
        // One line per broken chain, with its first fault. Further faults of the same chain stay
        // in the page reports and are not counted as problems of their own.
        if (!chain.ok) {
            all.push_back(textf("track %s: broken at page %u: %s", codeText(chain.entry.type).c_str(),
                                chain.brokenAt, chain.reason.c_str()));
        }
    }
    if (freeRing) {
        for (const std::string& problem : freeRing->problems) {
            all.push_back("free ring: " + problem);
        }
        for (const FreeItemReport& item : freeRing->items) {
            for (const std::string& flag : item.flags) {
                all.push_back(textf("free ring item %u: %s", item.index, flag.c_str()));
            }
        }
    }
    if (journal) {
        for (const std::string& problem : journal->problems) {
            all.push_back("journal: " + problem);
        }
        for (const JournalEntryReport& entry : journal->entries) {
            for (const std::string& problem : entry.problems) {
                all.push_back(textf("journal entry %u: %s", entry.index, problem.c_str()));
            }
        }
    }
    for (const RecordFault& fault : recordFaults) {
        all.push_back(textf("recording table page %u element %u names timeline position %u:%u: %s",
                            fault.page, fault.index, fault.pointsAtPage, fault.pointsAtOffset,
                            fault.reason.c_str()));
    }
    for (const std::string& fault : entryFaults) {
        all.push_back(fault);
    }
    // The unchained runs are left out of this list on purpose of the verdict: they are shown by
    // the renderers but do not make an image inconsistent.
    for (std::uint32_t page : accounting.inTwoPlaces) {
        all.push_back(textf("page %u is in two places", page));
    }
    return all;
}

// Runs the checks and judges the result. A failed read does not leave this function as an
// exception: the report keeps what was found before it and becomes unreadable, which judge then
// leaves alone.
Report inspect(const ImageSource& source, const std::string& name, const InspectOptions& options) {
    Report report;
    report.image = name;
    try {
        Inspection(source, report).run(options);
    } catch (const ImageReadError& error) {
        report.verdict = Verdict::Unreadable;
        report.unreadableReason = error.getMessage();
    }
    judge(report);
    return report;
}

// Needs a handler of its own because opening the file happens before inspect starts and may throw
// as well. Either way the caller gets a report that carries the path and the reason.
Report inspectFile(const std::string& path, const InspectOptions& options) {
    try {
        const FileSource source(path);
        return inspect(source, path, options);
    } catch (const ImageReadError& error) {
        Report report;
        report.image = path;
        report.verdict = Verdict::Unreadable;
        report.unreadableReason = error.getMessage();
        return report;
    }
}

// The image is borrowed for the length of the call; the report holds decoded values and texts, not
// views of these bytes.
Report inspectBytes(std::span<const std::uint8_t> image, const std::string& name,
                    const InspectOptions& options) {
    const MemorySource source(image);
    return inspect(source, name, options);
}

std::string renderText(const Report& report) {
    std::string out = "image: " + report.image + "\n";
    // Nothing was decoded, so region and superblock have nothing to show. When a superblock is
    // there, it is printed first and the verdict follows further down.
    if (report.verdict == Verdict::Unreadable && !report.superBlock) {
        out += "verdict: unreadable: " + report.unreadableReason + "\n";
        return out;
    }
    out += textf("region: offset %" PRIu64 " (%s)\n", report.regionOffset, report.regionSource.c_str());
    if (report.superBlock) {
        superBlockText(out, report);
    }
    // Ends before the tracks. After a read that failed half-way, chains already walked are
    // therefore missing from the text, while renderJson still writes them.
    if (report.verdict == Verdict::Unreadable) {
        out += "verdict: unreadable: " + report.unreadableReason + "\n";
        return out;
    }
    out += textf("tracks: %zu\n", report.chains.size());
    for (const ChainReport& chain : report.chains) {
        const TrackEntry& e = chain.entry;
        out += textf("  track %s channels 0x%08x first %u:0x%08x last %u:0x%08x\n", codeText(e.type).c_str(),
                     e.channelMask, e.firstPage, e.firstChecksum, e.lastPage, e.lastChecksum);
        for (const PageReport& page : chain.pages) {
            out += textf("    page %u: ", page.number) + headerLine(page.header) + "\n";
            for (const std::string& problem : page.problems) {
                out += "      PROBLEM: " + problem + "\n";
            }
        }
        out += chain.ok ? textf("    verdict: ok (%zu page%s)\n", chain.pages.size(),
                                chain.pages.size() == 1 ? "" : "s")
                        : textf("    verdict: broken at page %u: %s\n", chain.brokenAt, chain.reason.c_str());
    }
    if (report.freeRing) {
        const FreeRingReport& ring = *report.freeRing;
        out += textf("free ring: page %u, %zu item%s\n", ring.page, ring.items.size(),
                     ring.items.size() == 1 ? "" : "s");
        for (const FreeItemReport& item : ring.items) {
            out +=
                textf("  [%u] @%u %u~%u", item.index, item.offset, item.interval.first, item.interval.last);
            for (const std::string& flag : item.flags) {
                out += " FLAG: " + flag;
            }
            out += "\n";
        }
        out += textf("  total %" PRIu64 " pages\n", ring.totalPages);
        for (const std::string& problem : ring.problems) {
            out += "  PROBLEM: " + problem + "\n";
        }
    } else {
        out += "free ring: none\n";
    }
    if (report.journal) {
        const JournalReport& journal = *report.journal;
        out += textf("journal: page %u, %zu entries\n", journal.page, journal.entries.size());
        for (const JournalEntryReport& entry : journal.entries) {
            out += textf("  [%u] @%u %s", entry.index, entry.offset, entry.text.c_str());
            for (const std::string& problem : entry.problems) {
                out += " PROBLEM: " + problem;
            }
            out += "\n";
        }
        for (const std::string& problem : journal.problems) {
            out += "  PROBLEM: " + problem + "\n";
        }
    } else {
        out += "journal: none\n";
    }
    for (const RecordFault& fault : report.recordFaults) {
        out += textf("recording table page %u element %u: names %u:%u: PROBLEM: %s\n", fault.page,
                     fault.index, fault.pointsAtPage, fault.pointsAtOffset, fault.reason.c_str());
    }
    for (const std::string& fault : report.entryFaults) {
        out += "PROBLEM: " + fault + "\n";
    }
    const Accounting& a = report.accounting;
    out += textf("accounting: %u pages: %" PRIu64 " in chains, %" PRIu64 " free, %" PRIu64
                 " registered bad, %zu in two places, %" PRIu64 " unaccounted\n",
                 a.pageCount, a.inChains, a.free, a.registeredBad, a.inTwoPlaces.size(), a.unaccounted);
    for (const FreeInterval& run : a.lost) {
        out += textf("  lost: %u~%u (in no chain and not free)\n", run.first, run.last);
    }
    for (const FreeInterval& run : a.unchained) {
        out += textf("  unchained: %u~%u (in the container's file, in no chain)\n", run.first, run.last);
    }
    // Uses the same list as judge, so this line agrees with the verdict stored in an inspected
    // report.
    const auto problems = report.problems();
    out += problems.empty() ? "verdict: consistent\n"
                            : textf("verdict: inconsistent (%zu problems)\n", problems.size());
    return out;
}

// Writes the whole report as one object. The keys superblock, freeRing, journal and accounting are
// present only when the report has that part; tracks, recordFaults, entryFaults and problems are
// always there, empty if need be.
std::string renderJson(const Report& report) {
    Json json;
    json.open('{');
    json.field("image", report.image);
    json.field("verdict", report.verdict == Verdict::Consistent     ? "consistent"
                          : report.verdict == Verdict::Inconsistent ? "inconsistent"
                                                                    : "unreadable");
    json.field("exitCode", std::uint64_t(report.exitCode()));
    json.key("region")
        .open('{')
        .field("offset", report.regionOffset)
        .field("source", report.regionSource)
        .close('}');
    if (report.superBlock) {
        superBlockJson(json, report);
    }
    json.key("tracks").open('[');
    for (const ChainReport& chain : report.chains) {
        const TrackEntry& e = chain.entry;
        json.open('{')
            .field("type", codeText(e.type))
            .field("channelMask", std::uint64_t{e.channelMask})
            .field("firstPage", std::uint64_t{e.firstPage})
            .field("lastPage", std::uint64_t{e.lastPage})
            .field("firstChecksum", std::uint64_t{e.firstChecksum})
            .field("lastChecksum", std::uint64_t{e.lastChecksum})
            .field("ok", chain.ok)
            .field("brokenAt", std::uint64_t{chain.brokenAt})
            .field("reason", chain.reason);
        json.key("pages").open('[');
        for (const PageReport& page : chain.pages) {
            // The object stays open over three statements: the number here, the header's fields
            // from headerJson, then the problems and the closing bracket.
            json.open('{').field("number", std::uint64_t{page.number});
            headerJson(json, page.header);
            json.texts("problems", page.problems).close('}');
        }
        json.close(']').close('}');
    }
    json.close(']');
    if (report.freeRing) {
        const FreeRingReport& ring = *report.freeRing;
        json.key("freeRing").open('{').field("page", std::uint64_t{ring.page}).key("items").open('[');
        for (const FreeItemReport& item : ring.items) {
            json.open('{')
                .field("index", std::uint64_t{item.index})
                .field("offset", std::uint64_t{item.offset})
                .field("first", std::uint64_t{item.interval.first})
                .field("last", std::uint64_t{item.interval.last})
                .texts("flags", item.flags)
                .close('}');
        }
        json.close(']').field("totalPages", ring.totalPages).texts("problems", ring.problems).close('}');
    }
    if (report.journal) {
        const JournalReport& journal = *report.journal;
        json.key("journal").open('{').field("page", std::uint64_t{journal.page}).key("entries").open('[');
        for (const JournalEntryReport& entry : journal.entries) {
            // An entry that could not be decoded is written with type 0 and its problems; readers
            // should go by the problems, not by the type.
            json.open('{')
                .field("index", std::uint64_t{entry.index})
                .field("offset", std::uint64_t{entry.offset})
                .field("type", std::uint64_t{entry.entry ? entry.entry->type : 0u})
                .field("text", entry.text)
                .texts("problems", entry.problems)
                .close('}');
        }
        json.close(']').texts("problems", journal.problems).close('}');
    }
    json.key("recordFaults").open('[');
    for (const RecordFault& fault : report.recordFaults) {
        json.open('{')
            .field("page", std::uint64_t{fault.page})
            .field("index", std::uint64_t{fault.index})
            .field("pointsAtPage", std::uint64_t{fault.pointsAtPage})
            .field("pointsAtOffset", std::uint64_t{fault.pointsAtOffset})
            .field("reason", fault.reason)
            .close('}');
    }
    json.close(']');
    json.texts("entryFaults", report.entryFaults);
    // An inspection that stopped early may have left the counts unset or half done, so they are
    // not written for an unreadable image.
    if (report.superBlock && report.verdict != Verdict::Unreadable) {
        const Accounting& a = report.accounting;
        json.key("accounting")
            .open('{')
            .field("pageCount", std::uint64_t{a.pageCount})
            .field("inChains", a.inChains)
            .field("free", a.free)
            .field("registeredBad", a.registeredBad)
            .key("inTwoPlaces")
            .open('[');
        for (std::uint32_t page : a.inTwoPlaces) {
            json.value(std::uint64_t{page});
        }
        json.close(']').field("unaccounted", a.unaccounted).key("lost").open('[');
        // Writes the objects of a list into the array that is open; the brackets around them
        // belong to the calls before and after.
        const auto runs = [&](const std::vector<FreeInterval>& list) {
            for (const FreeInterval& run : list) {
                json.open('{')
                    .field("first", std::uint64_t{run.first})
                    .field("last", std::uint64_t{run.last})
                    .close('}');
            }
        };
        runs(a.lost);
        json.close(']').key("unchained").open('[');
        runs(a.unchained);
        json.close(']').close('}');
    }
    json.texts("problems", report.problems());
    json.close('}');
    return json.take();
}

}  // namespace strgimage
