/*
 * Builds the journal entries for each kind of storage change and hands them to the transaction
 * handler as one unit. The constructors choose the entries and their order from the page and free
 * list as they stand at that moment; commit then runs begin, one add per entry and commit on the
 * handler. PageFlushTransaction keeps its entries as members and adds them itself, while the other
 * derived transactions fill the inherited list.
 */
#include "storage/transaction/Transaction.h"

#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/Page.h"
#include "storage/transaction/ITransactionHandler.h"

namespace storage {

void TransactionLogList::addFreePages(const FreePageList& pages) {
    for (const FreePageListItem& item : pages.items()) {
        if (item.first == item.last) {
            pushBack(std::make_unique<AppendFreePageTransactionLog>(*_storage, item.first));
        } else {
            pushBack(
                std::make_unique<AppendFreePageIntervalTransactionLog>(*_storage, item.first, item.last));
        }
    }
}

void TransactionLogList::commit() {
    if (_entries.empty()) {
        return;
    }
    ITransactionHandler& handler = _storage->transactionHandler();
    handler.begin();
    for (const auto& entry : _entries) {
        handler.add(*entry);
    }
    // The list still owns the entries while the handler commits. If this throws, deleteAll is not
    // reached and they stay in the list.
    handler.commit();
    deleteAll();
}

void TransactionLogList::rollbackAll() {
    for (const auto& entry : _entries) {
        entry->rollback();
        _storage->logInfo("ROLLBACK: " + entry->text(), true);
    }
    deleteAll();
}

PageFlushTransaction::PageFlushTransaction(Storage& storage, Page& page)
    : Transaction(storage),
      _flush(storage, &page),
      _extract(storage, page.pageNumber()),
      _update(storage, page.type(), page.pageNumber(), page.checksum()) {}

void PageFlushTransaction::commit() {
    ITransactionHandler& handler = storage().transactionHandler();
    handler.begin();
    // The page leaves the free pages before the track names it as its last. _update carries the
    // checksum read in the constructor, so the page must not change between construction and
    // commit.
    handler.add(_extract);
    handler.add(_update);
    handler.add(_flush);
    handler.commit();
}

OverwriteTransaction::OverwriteTransaction(Storage& storage, const FreePageList& freePages, Page& page,
                                           bool flush, bool headerOnly)
    : Transaction(storage) {
    // Without freed pages the track's first page has not moved. If there is nothing to flush
    // either, the list stays empty and commit does nothing.
    if (freePages.pageCount() > 0) {
        entries().pushBack(std::make_unique<UpdateTrackFirstTransactionLog>(
            storage, page.type(), page.pageNumber(), page.checksum()));
        entries().addFreePages(freePages);
    }
    if (flush && page.isDirty()) {
        entries().pushBack(std::make_unique<FlushPageTransactionLog>(storage, &page, headerOnly, false));
    }
}

TruncateAfterTransaction::TruncateAfterTransaction(Storage& storage, const FreePageList& freePages,
                                                   Page& page)
    : Transaction(storage) {
    // The page that becomes the last one may itself be recorded free, and a page in use must not
    // stay among the free ones.
    if (storage.freePageAllocator().isRecordedFree(page.pageNumber())) {
        entries().pushBack(std::make_unique<ExtractFreePageTransactionLog>(storage, page.pageNumber()));
    }
    entries().pushBack(std::make_unique<UpdateTrackLastTransactionLog>(storage, page.type(),
                                                                       page.pageNumber(), page.checksum()));
    entries().addFreePages(freePages);
    entries().pushBack(std::make_unique<FlushPageTransactionLog>(storage, &page, false, false));
}

TrackDeletionTransaction::TrackDeletionTransaction(Storage& storage, const FreePageList& freePages,
                                                   PageType type)
    : Transaction(storage) {
    entries().addFreePages(freePages);
    entries().pushBack(std::make_unique<DeleteTrackTransactionLog>(storage, type));
}

}  // namespace storage
