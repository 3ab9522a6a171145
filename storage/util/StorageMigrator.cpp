#include "storage/util/StorageMigrator.h"

#include <vector>

#include "foundation/Formatable.h"
#include "storage/Storage.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

namespace {

// Built when the library is loaded and gone when the process ends; it holds no state, so
// every storage on every thread may use it.
StorageMigratorV3 processMigratorV3;

}  // namespace

StorageMigrator& storageMigrator() {
    return processMigratorV3;
}

bool StorageMigrator::migrateChain(Storage& storage) {
    const std::uint32_t stored = storage.superBlock().version();
    std::vector<StorageMigrator*> steps;
    for (StorageMigrator* step = this; step != nullptr && step->targetVersion() > stored;
         step = step->next()) {
        steps.insert(steps.begin(), step);
    }
    for (StorageMigrator* step : steps) {
        if (!step->migrate(storage)) {
            return false;
        }
        foundation::FormatableBuffer<64> line("[MIGRATE] to ver.%u", step->targetVersion());
        storage.logInfo(line.text(), true);
    }
    return true;
}

bool StorageMigratorV3::migrate(Storage& storage) {
    SuperBlock& superBlock = storage.superBlock();
    if (targetVersion() != superBlock.version() + 1) {
        return false;
    }
    const std::uint32_t listPage = superBlock.freePageNumber();
    if (!superBlock.hasTrack(PageType::FreePageList) && listPage != 0) {
        // The number comes from the medium: page 0 and pages past the count are never read.
        if (!superBlock.isValidPageNumber(listPage)) {
            return false;
        }
        Page page(superBlock, storage.pageCache());
        page.loadHeader(listPage, false);
        superBlock.addTrack(PageType::FreePageList, 0xFFFFFFFFu, listPage, page.checksum());
        page.release();
    }
    superBlock.setVersion(targetVersion());
    return true;
}

}  // namespace storage
