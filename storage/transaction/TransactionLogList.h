#pragma once

#include <memory>
#include <vector>

#include "storage/pager/FreePageList.h"
#include "storage/transaction/TransactionLog.h"

namespace storage {

class Storage;

// The owned entries of one change, in journal order.
class TransactionLogList {
public:
    explicit TransactionLogList(Storage& storage) : _storage(&storage) {}

    void pushBack(std::unique_ptr<TransactionLog> entry) { _entries.push_back(std::move(entry)); }
    void pushFront(std::unique_ptr<TransactionLog> entry) {
        _entries.insert(_entries.begin(), std::move(entry));
    }
    // One AppendFreePage per single-page interval, one AppendFreePageInterval per longer one.
    void addFreePages(const FreePageList& pages);
    // Through the storage's handler; nothing when empty. The entries are deleted afterwards.
    void commit();
    // Undoes every entry in list order, logging "ROLLBACK: " and its text after each.
    void rollbackAll();
    void deleteAll() { _entries.clear(); }

    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    const std::vector<std::unique_ptr<TransactionLog>>& entries() const { return _entries; }
    Storage& storage() const { return *_storage; }

private:
    Storage* _storage;
    // A vector, not a deque: an empty list allocates nothing, and every transaction (one a page
    // a track starts) builds one whether or not it holds entries.
    std::vector<std::unique_ptr<TransactionLog>> _entries;
};

}  // namespace storage
