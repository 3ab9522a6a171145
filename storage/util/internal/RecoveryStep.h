#pragma once

#include <cstdint>
#include <functional>

namespace storage {

class Storage;

namespace correction {

// Cuts the event track after an event: every event whose ID follows validEventId leaves it.
using EventTrackCut = std::function<void(std::uint64_t validEventId)>;

// The last step of a correction that recovers (open mode 2): a StorageRecoverer rebuilds the
// timeline and the recording table from what a crash left unindexed, then the event track is
// brought in line with the timeline: an event whose reference no longer leads to its entry is
// repaired in its page when the entry can be found, and the events after the newest one still
// backed by the timeline are cut by cutEventsAfter (empty: by the event track's own cut).
//
// Runs on the opening thread after the correction succeeded, with assertionsEnabled clear and
// before the storage loads its tracks. Answers true; every exception passes on to the open,
// which unloads the storage, but for a page an event points into that cannot be read: that
// event is looked for in the timeline as if it pointed nowhere, and a "[CORRECTION]" line
// names it.
bool recover(Storage& storage, const EventTrackCut& cutEventsAfter = {});

// The ID of the newest event at or after startId whose timeline entry backs it (same ID and
// time; where the reference is readable, a channel in common too), repairing references that
// lead nowhere when the entry is found; startId when no event qualifies; 0 when the event
// track is empty. Repaired event pages are written whole and directly, not through the journal.
std::uint64_t firstValidEventItemAfterRecovery(Storage& storage, std::uint64_t startId);

}  // namespace correction
}  // namespace storage
