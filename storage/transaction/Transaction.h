#pragma once

#include "storage/pager/FreePageList.h"
#include "storage/transaction/TransactionLogList.h"
#include "storage/transaction/TransactionLogs.h"

namespace storage {

class Page;
class Storage;

// The entries of one multi-place change of a storage, committed as a unit through the
// storage's transaction handler. Lives on the caller's stack: construct, fill, commit.
class Transaction {
public:
    explicit Transaction(Storage& storage) : _storage(&storage), _entries(storage) {}
    virtual ~Transaction() = default;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    virtual void commit() { _entries.commit(); }

    TransactionLogList& entries() { return _entries; }
    Storage& storage() const { return *_storage; }

private:
    Storage* _storage;
    TransactionLogList _entries;
};

// A page taken from the free pages becomes its track's last page and is written. The journal
// holds, in this order, ExtractFreePage, UpdateTrackLast, FlushPage.
class PageFlushTransaction final : public Transaction {
public:
    PageFlushTransaction(Storage& storage, Page& page);
    void commit() override;

private:
    FlushPageTransactionLog _flush;
    ExtractFreePageTransactionLog _extract;
    UpdateTrackLastTransactionLog _update;
};

// A track's first page moves forward after old recordings were dropped.
class OverwriteTransaction final : public Transaction {
public:
    OverwriteTransaction(Storage& storage, const FreePageList& freePages, Page& page, bool flush,
                         bool headerOnly);
};

// A track is cut after the page.
class TruncateAfterTransaction final : public Transaction {
public:
    TruncateAfterTransaction(Storage& storage, const FreePageList& freePages, Page& page);
};

// A whole track goes, its pages back to the free pages.
class TrackDeletionTransaction final : public Transaction {
public:
    TrackDeletionTransaction(Storage& storage, const FreePageList& freePages, PageType type);
};

}  // namespace storage
