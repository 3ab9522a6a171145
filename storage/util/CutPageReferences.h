#pragma once

#include <cstdint>
#include <set>

#include "storage/pager/FourCharacterCode.h"

namespace storage {

class Page;
class Storage;

// What names a timeline or recording-table page a repair is about to cut out of its chain:
// once the page is freed and handed out again, a position naming it would name another track's
// data. Each rewrite is a "[CORRECTION]" line; the rewrites are written before the cut, so a
// repair stopped in between finds the hole again and the positions already mended no longer
// name it.
//
// A timeline cut: a recording-table element or an event naming a lost entry is pointed at the
// first entry after the hole (at the last one before it when the hole ends the chain), where
// playback of that run or event resumes. A later entry linking back into the hole loses that
// link; one that continues a group (frame index above 0) cannot be decoded without the frames
// the hole took, and is unlinked (no media position) with the rest of its group, so that
// playback skips it as it skips any unlinked entry.
//
// A recording-table cut: a later element linking back to its run's start in the hole loses that
// link, as the first element of a table has none.
//
// Runs inside the storage's correction, on the opening thread; whole pages are rewritten at
// once. A page that cannot be read ends that walk, with a line.
class CutPageReferences {
public:
    explicit CutPageReferences(Storage& storage) : _storage(storage) {}
    CutPageReferences(const CutPageReferences&) = delete;
    CutPageReferences& operator=(const CutPageReferences&) = delete;

    // before, after: the readable timeline pages around the hole (0: none); lost: its pages.
    void beforeTimelineCut(std::uint32_t before, std::uint32_t after, const std::set<std::uint32_t>& lost);
    void beforeTableCut(std::uint32_t after, const std::set<std::uint32_t>& lost);

private:
    // Walks the chain of type from start (0: its first page) along next links that lead back,
    // visiting each element; a page whose element visit changed is written whole. visitPage,
    // called after each page, ends the walk when it answers false.
    template <typename Element, typename Visit, typename VisitPage>
    void rewrite(PageType type, std::uint32_t start, Visit visit, VisitPage visitPage);
    void log(const char* pattern, ...) __attribute__((format(printf, 2, 3)));

    Storage& _storage;
};

}  // namespace storage
