#pragma once

namespace storage {

class Storage;
class TrackListItem;

// Mends the page of each one-page track (the free ring, the journal, the log, a short event or
// text-in track, the bad-page register) whose previous link, that link's checksum or copy of the
// superblock's checksum is damaged: such a page has no successor to witness it, and its entry
// names it by number, type and checksum, so only then are those words written again as a first
// page holds them (after a predecessor that still links to it was freed, as for any first
// page), each mend a "[CORRECTION]" line. A page that cannot be read, or that its entry does not
// name, is left to the other repairs.
//
// Runs inside the storage's correction, on the opening thread, after the first-page correction;
// every change is written at once, none through the journal.
class LonePageCorrector {
public:
    explicit LonePageCorrector(Storage& storage) : _storage(storage) {}
    LonePageCorrector(const LonePageCorrector&) = delete;
    LonePageCorrector& operator=(const LonePageCorrector&) = delete;

    void correct();

private:
    void mend(const TrackListItem& entry);

    Storage& _storage;
};

}  // namespace storage
