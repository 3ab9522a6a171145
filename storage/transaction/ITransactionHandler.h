#pragma once

#include <vector>

#include "storage/aio/AIOContext.h"

namespace storage {

class Storage;
class TransactionLog;

// Carries a transaction's entries out for a storage, with as much safety as the storage
// affords. The entries belong to the transaction; the handler only points to them between
// begin and the end of commit.
class ITransactionHandler {
public:
    virtual ~ITransactionHandler() = default;
    virtual void init(Storage& storage) = 0;
    virtual void close() = 0;
    virtual void begin() = 0;
    virtual void add(TransactionLog& entry) = 0;
    virtual void commit() = 0;
    // Undoes a half-done transaction from the journal, then clears it.
    virtual void rollback() = 0;
};

// The common part: an entry list applied in order; the journal steps are the subclass's.
class AbstractTransactionHandler : public ITransactionHandler {
public:
    void init(Storage& storage) override {
        _storage = &storage;
        _entries.clear();
    }
    void close() override { _entries.clear(); }
    void begin() override { _entries.clear(); }
    void add(TransactionLog& entry) override { _entries.push_back(&entry); }
    void commit() override;
    void rollback() override;
    void applyAll();

protected:
    virtual void writeJournal() = 0;
    virtual void clearJournal() = 0;
    virtual void rollbackJournal() = 0;

    Storage* storage() const { return _storage; }
    const std::vector<TransactionLog*>& entries() const { return _entries; }
    void forgetEntries() { _entries.clear(); }

private:
    Storage* _storage = nullptr;
    std::vector<TransactionLog*> _entries;
    std::vector<AIOControlBlock> _ahead;
};

// No journal: commit applies the entries in order. Each container storage owns one, so that
// storages on different threads never share an entry list.
class NullTransactionHandler final : public AbstractTransactionHandler {
protected:
    void writeJournal() override {}
    void clearJournal() override {}
    void rollbackJournal() override {}
};

}  // namespace storage
