/*
 * Carries out a transaction through a journal kept in one page of the storage: commit writes the
 * entries there, applies them to their pages and then empties the journal. Entries still found in
 * the page later belong to a commit that did not reach its end, and rollback compares them with
 * the pages to decide whether the changes stay or are undone. init comes first, as it creates the
 * page object the other steps share. A storage without the journaling ability gets its entries
 * applied directly.
 */
#include "storage/transaction/JournalingTransactionHandler.h"

#include <deque>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/aio/IoBackend.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/SuperBlock.h"
#include "storage/transaction/TransactionLogList.h"
#include "storage/transaction/TransactionLogs.h"

namespace storage {

namespace {

constexpr std::uint32_t kHeaderSize = page_layout::kHeaderSize;
// The smallest entry: a kind and a page number.
constexpr std::uint32_t kSmallestEntry = TransactionLog::kKindSize + 4;

}  // namespace

JournalingTransactionHandler::JournalingTransactionHandler() = default;
JournalingTransactionHandler::~JournalingTransactionHandler() = default;

// False before init too, when no storage is bound yet.
bool JournalingTransactionHandler::isJournaling() const {
    return storage() != nullptr && storage()->superBlock().isAbleTo(OndrelAbility::Journaling);
}

void JournalingTransactionHandler::init(Storage& owner) {
    AbstractTransactionHandler::init(owner);
    if (_page) {
        _page->release();
    }
    _page = std::make_unique<Page>(owner.superBlock(), owner.pageCache());
    if (!isJournaling()) {
        return;
    }
    // An open that only looks must not write, so it neither creates a missing journal nor rebuilds
    // an unreadable one; the page then stays unloaded.
    const bool looking = owner.isReadOnly() || owner.isCheckOnlyOpen();
    TrackListItem entry;
    if (!owner.superBlock().findTrack(PageType::Journal, entry)) {
        if (!looking) {
            createJournalPage();
        }
        return;
    }
    try {
        _page->load(entry.firstPage(), owner.isReadOnly());
    } catch (const foundation::SystemException& e) {
        _page->release();
        if (looking) {
            // An unreadable journal counts as empty for an open that only looks.
            return;
        }
        foundation::FormatableString text;
        text.format("[JOURNAL] page load fail (%s) clear logs", e.getMessage());
        owner.logInfo(text.str(), true);
        // The journal is rebuilt empty at the same page number. It takes over the checksum the
        // track list holds for it, so the superblock entry stays valid and the check after the
        // reload passes.
        _page->create(PageType::Journal, entry.firstPage(), 0, 0, 0);
        _page->setChecksum(entry.firstPageChecksum());
        _page->saveAll();
        _page->load(entry.firstPage(), false);
    }
    // A page of another type or checksum is not the journal the superblock names, and writing
    // entries into it would destroy its content.
    if (_page->type() != PageType::Journal || _page->checksum() != entry.firstPageChecksum()) {
        _page->release();
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

void JournalingTransactionHandler::rollback() {
    // Below version 3 there is no journal to roll back.
    if (isJournaling()) {
        AbstractTransactionHandler::rollback();
    }
}

void JournalingTransactionHandler::close() {
    if (_page) {
        _page->release();
    }
    forgetEntries();
}

bool JournalingTransactionHandler::hasEntries() const {
    return _page && _page->isLoaded() && _page->itemCount() != 0;
}

// Answers 0 when no page can be had. The allocator's change is flushed before the caller writes
// journal content to the page.
std::uint32_t JournalingTransactionHandler::takeJournalPage() {
    Storage& owner = *storage();
    IFreePageAllocator& allocator = owner.freePageAllocator();
    if (allocator.freePageCount() != 0) {
        const std::uint32_t page = owner.allocatePage();
        if (page != 0) {
            allocator.extract(page);
            allocator.flush();
        }
        return page;
    }
    // No free page: the media track gives up its last page, but only when it has several, so
    // that the track keeps a page to write to.
    TrackListItem media;
    if (!owner.superBlock().findTrack(PageType::Media, media) || media.isSinglePage()) {
        return 0;
    }
    Page last(owner.superBlock(), owner.pageCache());
    last.loadHeader(media.lastPage(), false);
    // The track has several pages, so a last page without a predecessor contradicts the track
    // list. The links are checked before they are used as the new end of the track: if page 9 is
    // last and its previous is 8, the track now ends at 8 and 9 is returned.
    if (last.type() != PageType::Media || last.checksum() != media.lastPageChecksum() ||
        last.previous() == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    owner.superBlock().setTrackLast(PageType::Media, last.previous(), last.previousChecksum());
    owner.setTrackLast(PageType::Media, last.previous(), last.previousChecksum());
    return last.pageNumber();
}

// The page header is saved before the superblock names the page, so the track list does not point
// to a page that is no journal yet. Without a page to take it returns quietly; commit notices that
// the page is still unloaded and throws.
void JournalingTransactionHandler::createJournalPage() {
    const std::uint32_t number = takeJournalPage();
    if (number == 0) {
        return;
    }
    Storage& owner = *storage();
    _page->create(PageType::Journal, number, 0, 0, 0);
    _page->saveHeader();
    owner.superBlock().addTrack(PageType::Journal, 0xFFFFFFFFu, number, _page->checksum());
    owner.superBlock().flush();
}

void JournalingTransactionHandler::sync() {
    IoBackend* handle = storage()->superBlock().writeHandle();
    if (_syncEnabled && handle != nullptr) {
        handle->sync();
    }
}

void JournalingTransactionHandler::commit() {
    if (entries().empty()) {
        return;
    }
    if (!isJournaling()) {
        applyAll();
        forgetEntries();
        return;
    }
    // Everything that can refuse the transaction does so before a byte is written.
    std::uint64_t total = 0;
    // The whole transaction has to fit into one page behind the header. With room for 1000 bytes,
    // entries of 600 and 500 make 1100 and are refused.
    for (TransactionLog* entry : entries()) {
        total += entry->size();
    }
    const std::uint32_t room = storage()->pageSize() - kHeaderSize;
    if (total > room) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    if (!_page->isLoaded()) {
        createJournalPage();
        if (!_page->isLoaded()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
    }
    // The first sync puts the journal on the medium before any page changes, the second puts the
    // changes there before the journal is emptied. When applyAll throws, clearJournal is not
    // reached and the entries remain for rollback.
    writeJournal();
    sync();
    applyAll();
    sync();
    clearJournal();
}

void JournalingTransactionHandler::writeJournal() {
    if (entries().empty() || !_page->isLoaded()) {
        return;
    }
    foundation::Buffer& buffer = _page->buffer();
    buffer.setPosition(kHeaderSize);
    std::size_t lastAt = kHeaderSize;
    for (TransactionLog* entry : entries()) {
        // Taken before each write, so it ends as the start of the last entry: after entries of 10
        // and 20 bytes it is the header size plus 10.
        lastAt = buffer.position();
        entry->write(buffer);
    }
    _page->setItemCount(static_cast<std::uint32_t>(entries().size()));
    _page->setFirstItemOffset(kHeaderSize);
    _page->setLastItemOffset(static_cast<std::uint32_t>(lastAt));
    _page->syncSaveDirty();
}

// Only the header is written. The entry bytes behind it may stay, since readers go by the item
// count.
void JournalingTransactionHandler::clearJournal() {
    if (_page && _page->isLoaded() && _page->itemCount() != 0) {
        _page->resetHeader();
        _page->saveHeader();
    }
    forgetEntries();
}

// Answers null with the reason filled in when the bytes at the offset give no usable entry. The
// kind is checked before decoding, and the page numbers before the caller lets the entry look at
// its pages.
std::unique_ptr<TransactionLog> JournalingTransactionHandler::readEntry(std::size_t offset,
                                                                        std::string& reason) {
    const foundation::Buffer& buffer = _page->buffer();
    if (offset + TransactionLog::kKindSize > buffer.size()) {
        reason = "entry past the end of the page";
        return nullptr;
    }
    const auto kind = static_cast<std::uint16_t>(buffer.readInt16At(offset));
    if (kind < TransactionLog::kFlushPage || kind > TransactionLog::kChangePageLink) {
        foundation::FormatableString text;
        text.format("unknown entry kind %u at %zu", kind, offset);
        reason = text.str();
        return nullptr;
    }
    std::unique_ptr<TransactionLog> entry = createTransactionLog(*storage(), buffer, offset);
    if (!entry) {
        reason = "entry past the end of the page";
        return nullptr;
    }
    if (!entry->hasValidPages(storage()->pageCount())) {
        reason = "page number out of range in " + entry->text();
        return nullptr;
    }
    return entry;
}

// Entries are applied in order, so the first one not applied, or not readable, ends the part that
// was carried out. With three entries of which two are applied, read stops at 2 and the list holds
// the second before the first, latest change in front.
void JournalingTransactionHandler::rollbackJournal() {
    Storage& owner = *storage();
    if (!_page || !_page->isLoaded() || _page->itemCount() == 0) {
        owner.logInfo("[JOURNAL] Empty", true);
        return;
    }
    const std::uint32_t count = _page->itemCount();
    TransactionLogList applied(owner);
    std::unique_ptr<TransactionLog> halfApplied;
    std::uint32_t read = 0;
    // Bounds a damaged count. If 4000 bytes follow the header and the smallest entry takes 6, at
    // most 666 fit. Beyond that read stays 0 and nothing is undone.
    if (count > (owner.pageSize() - kHeaderSize) / kSmallestEntry) {
        foundation::FormatableString text;
        text.format("[JOURNAL] Fail: entry count %u beyond what the page holds", count);
        owner.logInfo(text.str(), true);
    } else {
        // The walk starts right behind the header whatever the stored offset says, because
        // writeJournal puts the first entry there.
        std::size_t offset = _page->firstItemOffset();
        if (offset != kHeaderSize) {
            offset = kHeaderSize;
        }
        for (; read < count; ++read) {
            std::string reason;
            std::unique_ptr<TransactionLog> entry = readEntry(offset, reason);
            if (!entry) {
                owner.logInfo("[JOURNAL] Fail: " + reason, true);
                break;
            }
            offset += entry->size();
            if (!entry->isApplied()) {
                owner.logInfo("[JOURNAL] Fail: " + entry->text(), true);
                auto* link = dynamic_cast<ChangePageLinkTransactionLog*>(entry.get());
                // Its apply writes the neighbours first but its check reads only the current
                // page: a neighbour that already points to it shows the apply had begun.
                if (link != nullptr && link->isPartlyApplied()) {
                    halfApplied = std::move(entry);
                }
                break;
            }
            applied.pushFront(std::move(entry));
        }
    }
    // Every entry is applied, so only the clearing was left: the changes stay, and the
    // clearJournal that follows in rollback empties the page.
    if (read == count) {
        owner.logInfo("[JOURNAL] All transaction succeeds except clear log. (commited)", true);
        return;
    }
    // The half-applied entry was the last one begun, so it goes in front of those finished before
    // it. It also keeps the list from counting as empty when it was the very first entry.
    if (halfApplied) {
        applied.pushFront(std::move(halfApplied));
    }
    if (applied.empty()) {
        owner.logInfo("[JOURNAL] All transaction failed. Just cleanup journal.", true);
        return;
    }
    applied.rollbackAll();
}

}  // namespace storage
