#pragma once

namespace storage {

class SuperBlock;

// Descriptions of a storage on the debug trace, one trace call per line, for a trace that
// prints: the superblock's fields, then its track entries. They only read the superblock.
// Without an installed trace sink nothing is formatted, so the open and every timeline page
// save may call them at no cost.
void dumpStorage(SuperBlock& superBlock);
void dumpStorageInfo(SuperBlock& superBlock);
void dumpTrackInfo(SuperBlock& superBlock);

}  // namespace storage
