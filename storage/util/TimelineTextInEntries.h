#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "storage/PagePosition.h"
#include "storage/pager/FourCharacterCode.h"

namespace storage {

class Page;
class Storage;
class TimelineElement;

// The item IDs strictly between after and before.
struct IdWindow {
    std::uint64_t after = 0;
    std::uint64_t before = std::numeric_limits<std::uint64_t>::max();

    bool contains(std::uint64_t id) const { return id > after && id < before; }
    bool meets(std::uint64_t first, std::uint64_t last) const { return last > after && first < before; }
    // Grows the window to take in the other one as well.
    void widen(const IdWindow& other);
};

// Widens the kept window by the other one, or takes it when none is kept yet.
void widenWindow(std::optional<IdWindow>& kept, const std::optional<IdWindow>& other);

// The timeline's text-in entries (kind 3) whose IDs lie in a window, for the repair at open:
// the positions they name, and the unlinking of those that name a page the text-in track has
// lost. Made for a media or pre-event track, the same for the entries of frames (every other
// kind) and that track. The timeline is walked from its first page along links that lead back;
// only pages whose ID range meets the window are read whole. Runs on the opening thread.
class TimelineTextInEntries {
public:
    struct NamedLine {
        std::uint64_t id = 0;
        PagePosition position;
    };
    // track: the track whose pages the entries name, PageType::TextIn or a frame track.
    explicit TimelineTextInEntries(Storage& storage, PageType track = PageType::TextIn)
        : _storage(storage), _track(track) {}
    TimelineTextInEntries(const TimelineTextInEntries&) = delete;
    TimelineTextInEntries& operator=(const TimelineTextInEntries&) = delete;

    // The window's entries in timeline order, as far as the timeline can be read.
    std::vector<NamedLine> named(const IdWindow& window);
    // An entry that names a page outside the text-in chain would, once that page is handed out
    // again, name another track's data or another line: it gets no position, (0, 0), which
    // readers refuse. Each is a "[CORRECTION]" line. Nothing changes when the text-in chain
    // cannot be walked from its first page to its last. Returns how many entries it unlinked.
    std::uint32_t unlinkOutsideChain(const IdWindow& window);
    // The same for the window's entries that name one of these pages, called before the pages
    // are freed: a repair stopped between the free and an unlink would leave entries naming a
    // free page, which no later repair finds again.
    std::uint32_t unlinkNaming(const IdWindow& window, const std::set<std::uint32_t>& pages);
    // The same for the window's entries that name one of these records (a frame whose payload
    // ran on into a lost page).
    std::uint32_t unlinkNaming(const IdWindow& window, const std::set<std::uint32_t>& pages,
                               const std::vector<PagePosition>& records);

private:
    static constexpr std::uint32_t kTextInKind = 3;

    bool isOurs(std::uint32_t kind) const { return (kind == kTextInKind) == (_track == PageType::TextIn); }

    // Calls visit(entry) for each text-in entry of the window; an entry visit returns true for
    // was changed by it and is written back. A page that cannot be read ends the walk.
    template <typename Visit>
    void walk(const IdWindow& window, bool write, Visit visit);
    // Unlinks the window's entries naming a position for which lost(position) holds.
    template <typename Lost>
    std::uint32_t unlinkWhere(const IdWindow& window, Lost lost);
    // The text-in chain's pages, first to last; empty when there is no track, nothing when the
    // chain breaks before its recorded last page.
    std::optional<std::set<std::uint32_t>> textInChain();

    Storage& _storage;
    PageType _track;
};

}  // namespace storage
