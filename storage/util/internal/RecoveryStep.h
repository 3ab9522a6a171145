#pragma once

namespace storage {
class StorageCorrector;
}

namespace storage::internal {

// The recovery step of a mode-2 open: rebuilds what a crash left unindexed and brings the
// event track back in line with the timeline. Called by StorageCorrector::recover after a
// successful correction, with assertionsEnabled clear, on the opening thread. Always true
// when it returns; its exceptions pass on to Storage::open, which unloads and rethrows.
bool recoverAfterCorrection(StorageCorrector& corrector);

}  // namespace storage::internal
