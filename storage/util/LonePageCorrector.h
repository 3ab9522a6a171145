#pragma once

namespace storage {

class Page;
class Storage;
class TrackListItem;

// Mends the page of each one-page track (the free ring, the journal, the log, a short event or
// text-in track, the bad-page register) whose previous link, that link's checksum or copy of the
// superblock's checksum is damaged: such a page has no successor to witness it, and its entry
// names it by number, type and checksum, so only then are those words written again as a first
// page holds them, each mend a "[CORRECTION]" line. A page that cannot be read, that its entry
// does not name, or whose previous link names a page that links back to it (a cut a crash
// interrupted), is left to the other repairs.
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
    // The page's previous link names a page that names it as its next, by number and checksum.
    bool hasLinkingPredecessor(const Page& page);

    Storage& _storage;
};

}  // namespace storage
