#include "storage/transaction/ITransactionHandler.h"

#include <utility>
#include <vector>

#include "storage/aio/AIOContext.h"
#include "storage/transaction/TransactionLog.h"

namespace storage {

void AbstractTransactionHandler::commit() {
    writeJournal();
    applyAll();
    clearJournal();
}

void AbstractTransactionHandler::rollback() {
    rollbackJournal();
    clearJournal();
}

void AbstractTransactionHandler::applyAll() {
    // The flushed pages' items travel with the first write of the applies instead of each
    // waiting for the device on its own; every header still follows its own items.
    const auto unstageAll = [this] {
        for (TransactionLog* entry : _entries) {
            entry->unstageWrites();
        }
    };
    // The list of the staged writes is the handler's, reused from commit to commit; a commit
    // inside an apply (none is known) would get one of its own.
    std::vector<AIOControlBlock> ahead = std::move(_ahead);
    ahead.clear();
    try {
        for (TransactionLog* entry : _entries) {
            entry->stageWrites(ahead);
        }
    } catch (...) {
        unstageAll();
        throw;
    }
    AIOContext::Companions companions(std::move(ahead));
    try {
        for (TransactionLog* entry : _entries) {
            entry->apply();
        }
        companions.issue();
    } catch (...) {
        unstageAll();
        throw;
    }
    _ahead = companions.takeBlocks();
}

}  // namespace storage
