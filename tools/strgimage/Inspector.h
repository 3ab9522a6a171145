#pragma once

// The inspector behind strginspect: reads a storage image without the engine and judges it.
//
// inspect finds the storage region (partition 3 of an MBR whose third entry has type 0x20,
// else offset 0, unless an offset is given), decodes the superblock, walks every track of
// the track list from its first page to its last checking each page (type, links both ways,
// checksums, super checksum, page-number range, item counts and offsets) and bounding the
// walk by the page count, reads the "FREE" ring and the "JNAL" page, checks that every
// recording-table element names the start of a timeline entry, and accounts for every page.
// The result is a Report that tests examine directly and that renderText and renderJson
// print.
//
// Nothing read is trusted: every offset and count is checked before use, so a damaged image
// gives a verdict, never a crash or an endless walk.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/strgimage/Layout.h"

namespace strgimage {

enum class Verdict { Consistent = 0, Inconsistent = 1, Unreadable = 2 };

struct InspectOptions {
    std::optional<std::uint64_t> offset;  // the region's start; found from the MBR when absent
};

struct PageReport {
    std::uint32_t number = 0;
    PageHeader header;
    std::vector<std::string> problems;  // the page's own faults, link faults included
};

struct ChainReport {
    TrackEntry entry;
    std::vector<PageReport> pages;  // visited, in chain order
    bool ok = true;
    std::uint32_t brokenAt = 0;  // the page where the chain broke (0: before any page)
    std::string reason;          // why it broke
};

struct FreeItemReport {
    std::uint32_t index = 0;
    std::uint32_t offset = 0;
    FreeInterval interval;
    std::vector<std::string> flags;  // "out of range", "overlaps item N"
};

struct FreeRingReport {
    std::uint32_t page = 0;
    PageHeader header;
    std::vector<FreeItemReport> items;  // in index order
    std::uint64_t totalPages = 0;       // sum of the counts of the items in range
    std::vector<std::string> problems;
};

struct JournalEntryReport {
    std::uint32_t index = 0;
    std::uint32_t offset = 0;
    std::optional<JournalEntry> entry;  // absent when it could not be decoded
    std::string text;
    std::vector<std::string> problems;
};

struct JournalReport {
    std::uint32_t page = 0;
    PageHeader header;
    std::vector<JournalEntryReport> entries;
    std::vector<std::string> problems;
};

struct Accounting {
    std::uint32_t pageCount = 0;
    std::uint64_t inChains = 0;
    std::uint64_t free = 0;
    std::uint64_t registeredBad = 0;         // named by the bad-page register only
    std::vector<std::uint32_t> inTwoPlaces;  // in two chains, or in a chain and free or the register
    std::uint64_t unaccounted = 0;
    // The pages in no chain, not free and not registered bad, as runs in page order, for a
    // storage that keeps a free list. A container keeps its free pages in memory only, so
    // there nothing tells a lost page from a free one and this stays empty.
    std::vector<FreeInterval> lost;
    // A container's pages its file holds a byte of that no chain names and the register does
    // not hold, as runs. Its recorder hands such a page out again only in the session that
    // freed it (a later open takes every page of the file to be in use), so each is room the
    // container has lost, though not data: a ring that wrapped leaves some as it records.
    std::vector<FreeInterval> unchained;
};

// A recording-table element whose timeline position is not where an entry starts.
struct RecordFault {
    std::uint32_t page = 0;   // the recording-table page holding the element
    std::uint32_t index = 0;  // the element's index on that page
    std::uint32_t pointsAtPage = 0;
    std::uint32_t pointsAtOffset = 0;
    std::string reason;
};

struct Report {
    std::string image;
    std::uint64_t regionOffset = 0;
    std::string regionSource;  // "no MBR", "MBR partition 3", "--offset"
    Verdict verdict = Verdict::Consistent;
    std::string unreadableReason;
    std::optional<SuperBlockFields> superBlock;
    char trackArea = 'A';  // the area whose entries are used
    std::vector<std::string> superBlockProblems;
    std::vector<ChainReport> chains;
    std::optional<FreeRingReport> freeRing;
    std::optional<JournalReport> journal;
    // Checked only while the recording table's and the timeline's chains are whole.
    std::vector<RecordFault> recordFaults;
    // Timeline text-in entries that name no line of their ID, or none though the text-in
    // track holds it; checked only while the timeline's and the text-in chains are whole.
    std::vector<std::string> entryFaults;
    Accounting accounting;

    // Every fault found, one line each ("TIML: broken at page 3: ..."), the verdict's basis.
    std::vector<std::string> problems() const;
    // The same without the lost pages: what a judge that excuses pages already lost weighs.
    std::vector<std::string> problemsBesidesLostPages() const;
    int exitCode() const { return static_cast<int>(verdict); }
};

// Reads bytes of an image; reads past its end give zeros and report how much was there.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out from offset; bytes beyond the end are zero. Throws ImageReadError.
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class ImageReadError : public foundation::Exception {
public:
    explicit ImageReadError(std::string_view message,
                            std::source_location where = std::source_location::current()) noexcept
        : Exception("ImageReadError", 0, message, where) {}
};

Report inspect(const ImageSource& source, const std::string& name, const InspectOptions& options = {});
Report inspectFile(const std::string& path, const InspectOptions& options = {});
Report inspectBytes(std::span<const std::uint8_t> image, const std::string& name,
                    const InspectOptions& options = {});

// The report as text, one line per field, page, item and entry, ending with the verdict.
std::string renderText(const Report& report);
// The report as one JSON object: "image", "verdict" ("consistent", "inconsistent",
// "unreadable"), "exitCode", "region" {offset, source}, "superblock" {every field, "areaA"
// and "areaB" {stamp, count}, "trackArea", "problems"}, "tracks" [{the entry's fields, "ok",
// "brokenAt", "reason", "pages" [{"number", every header field, "problems"}]}], "freeRing"
// {page, items [{index, offset, first, last, flags}], totalPages, problems}, "journal" {page,
// entries [{index, offset, type, text, problems}], problems}, "recordFaults" [{page, index,
// pointsAtPage, pointsAtOffset, reason}], "entryFaults" [texts], "accounting" {pageCount, inChains, free,
// registeredBad, inTwoPlaces [pages], unaccounted, lost and unchained [{first, last}]} and "problems" [every
// fault]. Numbers are decimal; codes are texts with a zero byte shown as \0.
std::string renderJson(const Report& report);

}  // namespace strgimage
