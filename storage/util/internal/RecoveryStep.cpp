#include "storage/util/internal/RecoveryStep.h"

namespace storage::internal {

// Until the recoverer lands, mode 2 repairs as mode 1 does and recovers nothing.
bool recoverAfterCorrection(StorageCorrector&) {
    return true;
}

}  // namespace storage::internal
