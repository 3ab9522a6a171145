#pragma once

namespace storage {

class Storage;

// One line of the recovery's trail into the storage's log, at the given level and written out
// at once (it is what tells afterwards what a recovery threw away). Longer lines are cut.
void recoveryLog(Storage& storage, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace storage
