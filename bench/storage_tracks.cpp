// The tracks beside their peers, on container files in the build tree (512 KiB pages, warm
// cache: every file is read once before it is measured):
//   - text-in search: searchTexts (3 strings, ignore case) over every line, beside an in-binary
//     baseline that preads the same TEXT pages in chain order and runs the same lower-cased
//     substring test on each 64-byte text, and grep -F -i -c over the same lines in a text file;
//   - event search: one continued page of 100 from random events among every event, p50/p99;
//   - track work at open: a read-only open of containers whose events and text-in lines fall
//     into 10, 100 and 1000 sections (event page index and calendar, text-in sections);
//   - allocations per appended timeline, event and text-in record in steady state, beside the
//     pages added meanwhile;
//   - the page pool's blocks in use after an open and after 10^5 frames.
//
//   storage_tracks | storage_tracks --smoke
// --smoke runs every part on a small workload and checks only that it works.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadAllocations.h"
#include "storage/EventTrack.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTable.h"
#include "storage/TextInTrack.h"
#include "storage/TimelineElement.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/MemoryPool.h"
#include "storage/pager/StorageFormat.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace {

using namespace storage;
using Clock = std::chrono::steady_clock;

// Every container here is formatted with this page size, and baselineSearch relies on it for both
// its page offsets and its read length, so the two must change together.
constexpr std::uint32_t kPageSize = 0x80000;
// 64 GiB; the 64-bit operand is needed because the shift would overflow a 32-bit integer.
constexpr std::uint64_t kStorageSize = std::uint64_t{64} << 30;
// Set once by main before any workload runs; it only scales record and query counts.
bool smoke = false;

using bench::secondsSince;

// A container storage on a file of the build tree, with every track in its slot.
class Container {
public:
    // Builds a storage object but opens nothing: call format, openLooking or openWritable before
    // using storage().
    explicit Container(const std::string& path) : _path(path) { renew(); }

    // Leaves the storage open for writing after formatting, so records can be written at once; the
    // caller still has to close it.
    void format() {
        // Creates the file, or empties an existing one. The stream is closed again before the
        // storage opens the same path.
        std::ofstream(_path, std::ios::binary).close();
        _storage->openForWriting(_path);
        FormatParameters parameters;
        parameters.pageSize = kPageSize;
        parameters.description = "storage_tracks";
        _storage->format(parameters);
    }
    // Answers the seconds the open took.
    double openLooking() {
        // A new storage object makes each run a first open, with nothing kept from the run before.
        // It is built ahead of the clock start, so construction is not part of the answer. The
        // caller closes the previous open first.
        renew();
        const auto start = Clock::now();
        if (!_storage->open(_path, StorageAccess::ReadOnly, 2)) {
            std::fprintf(stderr, "storage_tracks: %s does not open\n", _path.c_str());
            std::exit(1);
        }
        return secondsSince(start);
    }
    void openWritable() {
        renew();
        _storage->open(_path, StorageAccess::Writable, 2);
    }
    void close() { _storage->close(true); }

    FileStorage& storage() { return *_storage; }

private:
    // The size is set again each time because it belongs to the object being replaced. The new
    // object is complete before the assignment destroys the old one.
    void renew() {
        _storage = std::make_unique<FileStorage>();
        _storage->setStorageSize(kStorageSize);
    }

    std::string _path;
    std::unique_ptr<FileStorage> _storage;
};

// One small video frame of camera 1 through the storage: the media record, then its timeline
// entry (which the recording table follows). Answers the entry's position.
PagePosition writeFrame(Storage& storage, const foundation::DateTime& at, std::uint32_t mask,
                        MediaElement& media) {
    // Static because media belongs to the caller and outlives this call, so a pointer to the
    // payload must stay valid after the return.
    static const std::uint8_t payload[16] = {};
    media.setKind(0);
    media.setChannelMask(mask);
    media.setDateTime(at);
    media.setDataLength(sizeof payload);
    media.setPayload(payload);
    // The media record goes first because the timeline entry is written with the position it
    // answers. Callers read media.id() only after this.
    const PagePosition position = storage.writeMedia(media);
    TimelineElement entry;
    return storage.writeTimelineEntry(media, position, entry);
}

// The number of entries must match the random() % 8 in lineText.
const char* const kGoods[] = {"COFFEE",  "Milk",  "bread",     "Cigarettes",
                              "LOTTERY", "water", "Newspaper", "fuel"};

// Makes a line such as "POS 05 RECEIPT 0000042 Milk 3.07 TOTAL" for n = 42. The seven-digit zero
// padding must match searchStrings, or the receipts are not found. With the longest goods name a
// line has 45 characters, which fits this buffer and the 63 bytes baselineSearch looks at.
std::string lineText(std::uint64_t n, std::mt19937& random) {
    char text[64];
    std::snprintf(text, sizeof text, "POS %02u RECEIPT %07llu %s %u.%02u TOTAL",
                  static_cast<unsigned>(random() % 16), static_cast<unsigned long long>(n),
                  kGoods[random() % 8], static_cast<unsigned>(random() % 100),
                  static_cast<unsigned>(random() % 100));
    return text;
}

// Records lines and events spread over the sections: within a section the clock moves one
// second per record; each new section starts with the clock set back an hour, as a recorder's
// restart after a clock change would. The lines also go to a text file for grep.
struct Recorded {
    std::uint64_t lines = 0;
    std::uint64_t events = 0;
    // A random sample, about one event in a thousand, from which textAndEventSearch starts its
    // queries.
    std::vector<EventElement> someEvents;
};

// Each step writes one frame, one text-in line and one event, all at the same time of the clock.
// The container must already be open for writing, and count must be at least sections, since
// perSection is a divisor. An empty textFile means no text file is written.
Recorded record(Container& container, std::uint64_t count, std::uint32_t sections,
                const std::string& textFile) {
    // The fixed seed gives the same sequence of draws on every run.
    std::mt19937 random(2026);
    std::ofstream text;
    if (!textFile.empty()) {
        text.open(textFile);
    }
    Recorded recorded;
    foundation::DateTime now(2026, 3, 1, 0, 0, 0);
    const std::uint64_t perSection = count / sections;
    std::uint32_t previousSection = 1;
    for (std::uint64_t i = 0; i < count; ++i) {
        // With count 20000 and 1000 sections, perSection is 20, so records 0 to 19 fall into
        // section 1 and record 20 starts section 2. The min puts a remainder into the last
        // section: 10 records in 3 sections give 9 / 3 = 3, held at 2, so record 9 stays in
        // section 3.
        const std::uint32_t section =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(i / perSection, sections - 1)) + 1;
        if (section != previousSection) {
            // The step back replaces the one-second step. With 1000 records per section, each
            // section starts 3600 - 999 = 2601 seconds before the previous one did, so the 1000th
            // starts about 30 days before 1 March 2026. That is still well inside the interval
            // textAndEventSearch asks for.
            now = now.plusSeconds(-3600);
            previousSection = section;
        } else if (i > 0) {
            now = now.plusSeconds(1);
        }
        MediaElement media;
        // The frame comes before the event because the event carries the media id and the timeline
        // position.
        const PagePosition indexed = writeFrame(container.storage(), now, 1, media);
        TextInElement line;
        line.setDateTime(now);
        const std::string words = lineText(i, random);
        line.setText(words);
        line.setSource(1);
        // Lines and events go round 16 channels, one bit each: i = 18 sets bit 2. The frames all
        // stay on mask 1.
        line.setChannelMask(1u << (i % 16));
        container.storage().writeTextIn(line);
        // The same words in the same order as in the container, so grep's line count can be
        // compared with the other searches.
        if (text.is_open()) {
            text << words << '\n';
        }
        EventElement event;
        event.setMediaID(media.id());
        event.setDateTime(now);
        event.setType(1 + static_cast<std::uint32_t>(i % 3));
        event.setChannel(1u << (i % 16));
        event.setTimelinePosition(indexed);
        container.storage().writeEvent(event, false);
        // The event is copied after writeEvent, not before: the search later reads
        // recordingSectionID from the copy, and nothing in this function sets it.
        if (random() % 1000 == 0) {
            recorded.someEvents.push_back(event);
        }
    }
    recorded.lines = count;
    recorded.events = count;
    return recorded;
}

std::size_t sectionsOf(Storage& storage) {
    return storage.recordingTable().sections().size();
}

void readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    // A short last chunk makes read fail while gcount is still above zero, so the loop goes round
    // once more and ends when nothing is read. A file that cannot be opened ends it at once.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
}

// ---- text-in search ----

// Two receipts by number (each found once) and a string found nowhere, so every search reads
// every line.
std::vector<std::string> searchStrings(std::uint64_t count) {
    char first[32];
    char second[32];
    // For a count of 1000000 this is "receipt 0142857" and the next is "Receipt 0714285 ". Both
    // numbers are below count, so both lines exist. The lines spell the word in capitals, so only
    // a search that ignores case finds them.
    std::snprintf(first, sizeof first, "receipt %07llu", static_cast<unsigned long long>(count / 7));
    std::snprintf(second, sizeof second, "Receipt %07llu ", static_cast<unsigned long long>(count * 5 / 7));
    return {first, second, "ZZ-not-there"};
}
// Filled by main before the first search; all three searches read it, so they look for the same
// strings.
std::vector<std::string> kSearch;

// The peer: the TEXT chain read page by page through the same kind of handle the engine opens
// (PosixIo, O_DIRECT where the file system allows it), each 64-byte text lowered into a buffer
// on the stack and tested for the same strings.
std::uint64_t baselineSearch(const std::string& path, std::uint32_t firstPage, std::uint64_t& records,
                             bool& direct) {
    auto io = PosixIo::open(path, PosixIo::Mode::ReadOnly, FileStorage::ioBlockSizeOf(path));
    direct = io->isDirect();
    // Direct reads need an aligned buffer, which a plain vector does not promise. The page size is
    // a multiple of the 4096 alignment, and the buffer is released with free below.
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kPageSize));
    const std::span<std::uint8_t> page(memory, kPageSize);
    std::vector<std::string> wanted;
    for (const std::string& s : kSearch) {
        std::string lower = s;
        // The lambda takes unsigned char because tolower is undefined for negative values other
        // than EOF, which a plain char could give it.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        wanted.push_back(lower);
    }
    // Reads through memcpy, so the offset needs no alignment; the value is taken in the machine's
    // own byte order.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, memory + at, 4);
        return v;
    };
    std::uint64_t matches = 0;
    // Reset here because the caller repeats the search with the same counter, and the rate needs
    // the records of one run.
    records = 0;
    // Page number 0 ends the chain, so a firstPage of 0 reads nothing and answers no matches.
    for (std::uint32_t number = firstPage; number != 0;) {
        // Pages count from 1 and start after the first 4096 bytes: page 1 is at 4096, page 3 at
        // 4096 + 2 * 524288 = 1052672. The multiplication has to be 64-bit, since from page 8193
        // on the product no longer fits 32 bits. A short read ends the search with what was found
        // so far.
        if (io->read(4096 + std::uint64_t{number - 1} * kPageSize, page) != kPageSize) {
            break;
        }
        const std::uint32_t count = u32(page_layout::kItemCountAt);
        const std::uint32_t first = u32(page_layout::kFirstItemOffsetAt);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* item = memory + first + std::size_t{i} * TextInElement::kSize;
            std::uint32_t source;
            std::memcpy(&source, item + 4, 4);
            // Items with source 0 are neither searched nor counted; record gives each of its lines
            // source 1.
            if (source == 0) {
                continue;
            }
            ++records;
            char lowered[64];
            std::size_t length = 0;
            // Stops at the zero byte or after 63 characters. The lowered copy gets no terminator,
            // so the view below carries the length.
            for (; length < 63 && item[60 + length] != 0; ++length) {
                lowered[length] = static_cast<char>(std::tolower(item[60 + length]));
            }
            const std::string_view textView(lowered, length);
            for (const std::string& s : wanted) {
                if (textView.find(s) != std::string_view::npos) {
                    ++matches;
                    // A line counts once however many strings it contains, as grep -c counts it.
                    break;
                }
            }
        }
        // The link must be taken before the next read overwrites the buffer.
        number = u32(page_layout::kNextAt);
    }
    std::free(memory);
    return matches;
}

double grepLinesPerSecond(const std::string& textFile, std::uint64_t lines, std::uint64_t& matches) {
    std::string command = "grep -F -i -c";
    for (const std::string& s : kSearch) {
        // The quotes keep the spaces inside a string, including the one at the end of the second.
        // A search string must therefore contain no single quote itself.
        command += " -e '" + s + "'";
    }
    command += " " + textFile;
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    char out[64] = {};
    const bool read = pipe != nullptr && std::fgets(out, sizeof out, pipe) != nullptr;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    // Taken after pclose, so the time covers the whole life of the process from start to exit.
    const double seconds = secondsSince(start);
    // If the process could not be started or printed nothing, the matches are 0.
    matches = read ? std::strtoull(out, nullptr, 10) : 0;
    return lines / seconds;
}

// Answers the shortest of the runs, which is the one least disturbed by other work. What f leaves
// behind, such as found or the match count, is that of the last run, not of the best one.
template <typename F>
double bestOf(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// Needs an open container and a filled kSearch. The sample in recorded.someEvents must not be
// empty, since an index is taken modulo its size.
void textAndEventSearch(Container& container, const Recorded& recorded, const std::string& textFile) {
    std::vector<TextInElement> found;
    const foundation::Interval all(foundation::DateTime(2020, 1, 1, 0, 0, 0),
                                   foundation::DateTime(2030, 1, 1, 0, 0, 0));
    const double ours = bestOf(3, [&] {
        // Without this the matches of all three runs would add up and no longer agree with the
        // other searches. The vector keeps its capacity, so later runs need not grow it again.
        found.clear();
        container.storage().findTextInsIn(all, kSearch, true, found);
    });
    TrackListItem item;
    // Supplies the first TEXT page, from which the baseline follows the chain by itself.
    container.storage().findTrack(PageType::TextIn, item);
    std::uint64_t baselineRecords = 0;
    std::uint64_t baselineMatches = 0;
    bool direct = false;
    const double peer = bestOf(3, [&] {
        baselineMatches =
            baselineSearch(container.storage().path(), item.firstPage(), baselineRecords, direct);
    });
    std::uint64_t grepMatches = 0;
    // The rate of this first run is dropped; only the second one is printed.
    grepLinesPerSecond(textFile, recorded.lines, grepMatches);
    const double grepRate = grepLinesPerSecond(textFile, recorded.lines, grepMatches);
    const double oursRate = recorded.lines / ours;
    // Uses the records the baseline itself counted, not the number written, so a chain cut short
    // does not raise its rate.
    const double peerRate = baselineRecords / peer;
    std::printf("text-in search over %llu lines (3 strings, ignore case):\n",
                static_cast<unsigned long long>(recorded.lines));
    std::printf("  searchTexts        %10.0f lines/s  (%zu matches)\n", oursRate, found.size());
    std::printf("  baseline pread     %10.0f lines/s  (%llu matches, %s)  ratio %.2f  (target >= 0.5)\n",
                peerRate, static_cast<unsigned long long>(baselineMatches), direct ? "O_DIRECT" : "buffered",
                oursRate / peerRate);
    std::printf("  grep -F -i -c      %10.0f lines/s  (%llu matches, process start included)\n", grepRate,
                static_cast<unsigned long long>(grepMatches));
    // The rates can be compared only if all three searches found the same lines.
    if (found.size() != baselineMatches || baselineMatches != grepMatches) {
        std::printf("  MISMATCH: the three searches disagree\n");
    }

    // One continued page of 100 from random delivered events, in both directions.
    std::vector<double> millis;
    std::mt19937 random(7);
    const int queries = smoke ? 50 : 1000;
    std::uint64_t delivered = 0;
    for (int q = 0; q < queries; ++q) {
        const EventElement& last = recorded.someEvents[random() % recorded.someEvents.size()];
        EventQuery query;
        query.interval = all;
        query.channelMask = foundation::BitMask32(0xFFFFFFFF);
        query.typeMask = foundation::BitMask32(0xFFFFFFFF);
        query.maxCount = 100;
        query.next = (q % 2) == 0;
        // The start of the page is described by one delivered event: its media id here, the event
        // itself in last, and its section id in the call below.
        query.from = last.mediaID();
        query.last = last;
        std::vector<EventElement> results;
        bool limited = false;
        // The clock starts after the query and the result vector are set up, so only the lookup is
        // timed.
        const auto start = Clock::now();
        container.storage().eventElements(query, last.recordingSectionID(), results, true, limited);
        millis.push_back(secondsSince(start) * 1e3);
        delivered += results.size();
    }
    // The percentiles are read by index from the sorted times: 500 and 990 of 1000 queries. In a
    // smoke run of 50 they are 25 and 49, so p99 is then simply the slowest query.
    std::sort(millis.begin(), millis.end());
    std::printf(
        "event search, one continued page of 100 among %llu events, %d queries: p50 %.3f ms, p99 %.3f ms "
        "(target p99 <= 5 ms), %.1f events per page\n",
        static_cast<unsigned long long>(recorded.events), queries, millis[millis.size() / 2],
        millis[millis.size() * 99 / 100], static_cast<double>(delivered) / queries);
}

// ---- allocations and pool blocks ----

// This thread's operator new calls so far, read without allocating (a ThreadAllocations
// snapshot allocates its own map).
std::uint64_t ownAllocations() {
    // The direct operator calls matter: a compiler may drop an unused new expression, but not an
    // explicit call of the allocation function.
    if (bench::allocations_detail::mine == nullptr) {
        ::operator delete(::operator new(1));  // the thread's first allocation gives it its slot
    }
    // Relaxed order is enough, since only the number itself is wanted and no other data depends on
    // it.
    return bench::allocations_detail::mine->count.load(std::memory_order_relaxed);
}

// Blocks that exist less those lying in the pool: 12 blocks with 5 pooled give 7 in use. The pool
// is shared by the whole process, so the blocks of any other open container count too.
std::uint32_t blocksInUse() {
    MemoryPool& pool = MemoryPool::instance();
    return pool.blockCount() - static_cast<std::uint32_t>(pool.pooledCount());
}

// Writes frames into a fresh container and reads this thread's allocation counter just before and
// after each append. The argument is the block count main took earlier, passed in only to be
// printed beside the two measured here.
void allocationsAndPool(const bench::ScratchFolder& folder, std::uint32_t afterLookingOpen) {
    {
        // The inner scope ends the formatting object before the writer opens the same file.
        Container container(folder.file("frames.strg"));
        container.format();
        container.close();
    }
    // A writable open on a fresh object.
    Container writer(folder.file("frames.strg"));
    writer.openWritable();
    const std::uint32_t afterOpen = blocksInUse();
    std::vector<std::uint8_t> payload(1000, 0x5A);
    const std::uint64_t frames = smoke ? 5000 : 100000;
    // The first fifth is written but not counted: 20000 of 100000 frames, so caches and buffers
    // that grow early do not blur the steady state.
    const std::uint64_t warm = frames / 5;
    foundation::DateTime now(2026, 3, 1, 0, 0, 0);
    std::uint64_t timelineRecords = 0;
    std::uint64_t eventRecords = 0;
    std::uint64_t textRecords = 0;
    std::uint64_t timelineAllocations = 0;
    std::uint64_t eventAllocations = 0;
    std::uint64_t textAllocations = 0;
    const std::uint32_t pagesBefore = writer.storage().allocator().highWaterMark();
    std::uint32_t pagesAtWarm = pagesBefore;
    TextInElement line;
    line.setSource(1);
    line.setChannelMask(1);
    // Set once outside the loop, so the loop only changes the line's time.
    line.setText("POS 01 RECEIPT 0000001 COFFEE 2.50 TOTAL");
    EventElement event;
    event.setType(1);
    event.setChannel(1);
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Four frames share each second, one for each of the four channel bits set below.
        if (i % 4 == 0) {
            now = now.plusSeconds(1);
        }
        if (i == warm) {
            // Page growth is measured from the same frame at which counting starts, so the pages
            // and the allocations printed together cover the same stretch.
            pagesAtWarm = writer.storage().allocator().highWaterMark();
        }
        const bool counting = i >= warm;
        MediaElement media;
        media.setChannelMask(1u << (i % 4));
        media.setFrameIndex(static_cast<std::uint16_t>(i % 8));
        media.setDateTime(now);
        media.setDataLength(static_cast<std::uint32_t>(payload.size()));
        media.setPayload(payload.data());
        const PagePosition at = writer.storage().writeMedia(media);
        TimelineElement entry;
        // Taken after writeMedia, so the allocations of the media write are left out of the
        // timeline figure.
        std::uint64_t before = ownAllocations();
        writer.storage().writeTimelineEntry(media, at, entry);
        if (counting) {
            timelineAllocations += ownAllocations() - before;
            ++timelineRecords;
        }
        // One event and one line for every ten frames: a full run counts 80000 timeline entries
        // but 8000 events and 8000 lines.
        if (i % 10 == 0) {
            event.setMediaID(media.id());
            event.setDateTime(now);
            before = ownAllocations();
            writer.storage().writeEvent(event, false);
            if (counting) {
                eventAllocations += ownAllocations() - before;
                ++eventRecords;
            }
            line.setDateTime(now);
            before = ownAllocations();
            writer.storage().writeTextIn(line);
            if (counting) {
                textAllocations += ownAllocations() - before;
                ++textRecords;
            }
        }
    }
    // Read before the close, while the writer still holds its blocks.
    const std::uint32_t afterFrames = blocksInUse();
    const std::uint32_t pagesAdded = writer.storage().allocator().highWaterMark() - pagesAtWarm;
    writer.close();
    std::printf("allocations in steady state (%llu frames after %llu warm-up, %u pages added meanwhile):\n",
                static_cast<unsigned long long>(frames - warm), static_cast<unsigned long long>(warm),
                pagesAdded);
    std::printf("  timeline entries  %8llu records, %6llu allocations\n",
                static_cast<unsigned long long>(timelineRecords),
                static_cast<unsigned long long>(timelineAllocations));
    std::printf("  events            %8llu records, %6llu allocations\n",
                static_cast<unsigned long long>(eventRecords),
                static_cast<unsigned long long>(eventAllocations));
    std::printf("  text-in lines     %8llu records, %6llu allocations\n",
                static_cast<unsigned long long>(textRecords),
                static_cast<unsigned long long>(textAllocations));
    std::printf(
        "page pool blocks in use: %u after a read-only open, %u after a writable open, %u after %llu "
        "frames\n",
        afterLookingOpen, afterOpen, afterFrames, static_cast<unsigned long long>(frames));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        }
    }
    strgio::PinnedEnvironment environment;
    // Declared after the environment it refers to and before any storage is made; destruction runs
    // in reverse, so it ends before the environment does.
    ScopedStorageEnvironment scope(environment);
    const bench::ScratchFolder folder("storage-tracks");
    if (folder.path.empty()) {
        std::fprintf(stderr, "storage_tracks: no scratch folder\n");
        return 1;
    }
    const std::uint64_t count = smoke ? 20000 : 1000000;
    // The same count goes to record, which guarantees that the receipts searched for were written.
    kSearch = searchStrings(count);

    std::printf("track work at open (read-only, warm cache), %llu events and %llu text-in lines:\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(count));
    std::uint32_t lookingBlocks = 0;
    for (std::uint32_t sections : {10u, 100u, 1000u}) {
        const std::string path = folder.file("tracks-" + std::to_string(sections) + ".strg");
        // Only the container with 100 sections gets a text file, because the searches run on that
        // one alone.
        const std::string textFile = sections == 100 ? folder.file("lines.txt") : std::string();
        Recorded recorded;
        {
            // The writer is closed and destroyed at the end of this block, before the file is read
            // through and opened again.
            Container writer(path);
            writer.format();
            recorded = record(writer, count, sections, textFile);
            writer.close();
        }
        readWhole(path);
        Container looking(path);
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            best = std::min(best, looking.openLooking());
            // The last of the three opens stays open, because the figures printed below and the
            // searches use it.
            if (run < 2) {
                looking.close();
            }
        }
        std::printf(
            "  %4u sections: open %.1f ms (target <= 250 ms at 100 sections), %zu event pages indexed, "
            "%zu text-in sections, %zu recording sections\n",
            sections, best * 1e3, looking.storage().eventTrack().pageIndex().size(),
            looking.storage().textInTrack().sections().size(), sectionsOf(looking.storage()));
        if (sections == 100) {
            // Taken before the searches, so it shows the blocks of the open alone.
            lookingBlocks = blocksInUse();
            readWhole(textFile);
            textAndEventSearch(looking, recorded, textFile);
        }
        looking.close();
        // Removed once closed, so the containers of the three rounds never take up disk space
        // together.
        std::filesystem::remove(path);
    }
    allocationsAndPool(folder, lookingBlocks);
    return 0;
}
