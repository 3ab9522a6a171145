/*
 * Holds a bounded, newest-first list of events and one selection. Both ways of adding run through
 * addEvents, whose Change lets a view repeat the step. The selection is a row index, so adding and
 * clearing must correct it: selectedEvent uses it without a range check.
 */
#include "notifier/CallbackEventList.h"

#include <algorithm>
#include <utility>

namespace notifier {

CallbackEventList::Change CallbackEventList::add(std::span<const CallbackEventInfo> events) {
    return addEvents(events);
}

CallbackEventList::Change CallbackEventList::addMoved(std::span<CallbackEventInfo> events) {
    return addEvents(events);
}

template <typename Events>
CallbackEventList::Change CallbackEventList::addEvents(Events events) {
    Change change;
    change.inserted = std::min(events.size(), kMaxRows);
    // With 990 rows and 30 new events, 970 rows are kept and 20 removed; a selection at 969 moves
    // to 999, one at 970 is dropped.
    const std::size_t kept = std::min(_rows.size(), kMaxRows - change.inserted);
    change.removed = _rows.size() - kept;
    _rows.resize(kept);
    for (auto& event : events.last(change.inserted)) {
        // The move is a copy when the span is const.
        _rows.push_front(std::move(event));
    }
    _added += change.inserted;
    if (_selected) {
        const std::size_t moved = *_selected + change.inserted;
        _selected = *_selected < kept ? std::optional<std::size_t>(moved) : std::nullopt;
    }
    return change;
}

void CallbackEventList::clear() {
    _rows.clear();
    _selected.reset();
}

void CallbackEventList::select(std::optional<std::size_t> row) {
    _selected = row && *row < _rows.size() ? row : std::nullopt;
}

const CallbackEventInfo* CallbackEventList::selectedEvent() const {
    return _selected ? &_rows[*_selected] : nullptr;
}

}  // namespace notifier
