#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/pager/Page.h"
#include "storage/transaction/ITransactionHandler.h"

namespace storage {

// The handler of a raw disk: a transaction's entries reach the "JNAL" page and the disk before
// any is applied, and the applied pages reach the disk before the journal is cleared, so a
// crash leaves either the whole transaction or none once the next open has rolled back.
//
// Only storages able to journal (format version 3 and up) keep a journal; below that, commits
// apply without one. An open that only looks neither creates nor changes the journal page:
// a missing one is created at the first commit.
class JournalingTransactionHandler final : public AbstractTransactionHandler {
public:
    JournalingTransactionHandler();
    ~JournalingTransactionHandler() override;

    void init(Storage& storage) override;
    void close() override;
    void begin() override { forgetEntries(); }
    void commit() override;
    void rollback() override;

    // The journal holds a transaction.
    bool hasEntries() const;
    std::uint32_t journalPage() const { return _page && _page->isLoaded() ? _page->pageNumber() : 0; }
    // Benchmarks only: drop the two syncs of a commit to show their cost.
    void setSyncEnabled(bool on) { _syncEnabled = on; }

protected:
    void writeJournal() override;
    void clearJournal() override;
    void rollbackJournal() override;

private:
    bool isJournaling() const;
    void createJournalPage();
    std::uint32_t takeJournalPage();
    void sync();
    // Reads and checks the entry at offset; nullptr with the reason when it cannot be trusted.
    std::unique_ptr<TransactionLog> readEntry(std::size_t offset, std::string& reason);

    std::unique_ptr<Page> _page;
    bool _syncEnabled = true;
};

}  // namespace storage
