#pragma once

#include <cstdint>
#include <string_view>

#include "storage/pager/FourCharacterCode.h"
#include "storage/transaction/TransactionLogList.h"
#include "storage/util/StorageUtility.h"

namespace storage {

class FreePageList;
class IRecordable;
class Page;
class Storage;

// Reshapes one track while a storage is repaired at open: cuts it before or after an item ID
// (dropping whole pages and trimming the page that holds the cut point), drops a media frame
// that spills past the end of a track's last page, and deletes whole tracks. Each cut is one
// batch of transaction logs committed through the storage's transaction handler, so that a
// cut interrupted by a crash is rolled back by the next open; a trim rewrites header fields
// only, never item bytes.
//
// Every decision is a "[CORRECTION] " line in the storage log. The conditions of the repair
// are tested while assertionsEnabled is set; whatever the flag says, every offset, count and
// page number read from the medium is checked before use, and a violation is
// OndrelException code 4. On an "ARCH" storage the cut tests compare section numbers (header
// offset 80, or the record's own for events and recording-table records) before item IDs.
//
// Used on the opening thread only, before the storage is handed to readers or writers. The
// caller's Page and record objects are borrowed for the length of one call.
class TrackCorrector {
public:
    explicit TrackCorrector(Storage& storage);
    TrackCorrector(const TrackCorrector&) = delete;
    TrackCorrector& operator=(const TrackCorrector&) = delete;

    // Keeps the items at or after the cut point. The page is left released, except when the
    // whole media track lies before the cut: it then holds the track's only page.
    void truncateBefore(Page& page, PageType type, std::uint64_t before, IRecordable& record,
                        std::uint32_t section);
    // Keeps the items at or before the cut point; the page is left released.
    void truncateAfter(Page& page, PageType type, std::uint64_t after, IRecordable& record,
                       std::uint32_t section);
    // The page holds the writable last page of a media or pre-event track. Drops its last frame
    // when that frame runs past the page end, else clears its next link; the header is written
    // at once. The record is left holding the last item read.
    void truncateLastOverflowedFrame(Page& page, IRecordable& record);
    // Deletes the track with every page its chain reaches, when its recorded first page is of
    // its type and carries the recorded checksum; otherwise nothing happens.
    void deleteWholeTrack(PageType type);

    // Trims one loaded page in memory.
    void removeItemsBefore(Page& page, IRecordable& record, std::uint64_t before, std::uint32_t section);
    void removeItemsAfter(Page& page, IRecordable& record, std::uint64_t after, std::uint32_t section);
    std::uint32_t firstItemOffsetAfterTruncate(Page& page, IRecordable& record, std::uint64_t before,
                                               std::uint32_t section);
    bool hasTruncateDataBefore(const Page& page, std::uint32_t section, std::uint32_t pageSection,
                               std::uint64_t before, std::uint64_t lastId);
    bool hasTruncateDataAfter(const Page& page, std::uint32_t section, std::uint32_t pageSection,
                              std::uint64_t after);
    bool isOverflowed(const Page& page, IRecordable& record);
    void commitPage(Page& page);
    void deleteTrack(PageType type, const FreePageList& pages);
    void deleteTrack(Page& page);
    void log(std::string_view text);

    // The line length of the repair's trail; longer lines are cut.
    static constexpr std::size_t kLineSize = 256;

private:
    bool isArchive() const;
    // Logs a line formatted into the trail's buffer.
    void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs the page type followed by the formatted text.
    void logTyped(PageType type, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The record at the offset, after checking that its fixed part lies in the page.
    static void readRecordAt(const Page& page, std::uint32_t offset, IRecordable& record);
    // The record's stored size, checked to advance and to stay within 32 bits.
    static std::uint32_t storedSize(const IRecordable& record);
    // Section of a record: its own for events and recording-table records, else the page's.
    static std::uint32_t sectionOf(const Page& page, const IRecordable& record);
    // Throws code 4 when a walk over the chain has entered more pages than the storage holds.
    void countStep(std::uint32_t& steps) const;
    // Commits the pending entries; the storage's own track list then takes the type's ends
    // from the superblock the entries wrote.
    void commitEntries(PageType type);

    Storage& _storage;
    StorageUtility _utility;
    TransactionLogList _logs;
};

}  // namespace storage
