#include "storage/transaction/ITransactionHandler.h"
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
    for (TransactionLog* entry : _entries) {
        entry->apply();
    }
}

}  // namespace storage
