#include "notifier/CallbackEventList.h"

#include <algorithm>

namespace notifier {

CallbackEventList::Change CallbackEventList::add(std::span<const CallbackEventInfo> events) {
    Change change;
    change.inserted = std::min(events.size(), kMaxRows);
    const std::size_t kept = std::min(_rows.size(), kMaxRows - change.inserted);
    change.removed = _rows.size() - kept;
    _rows.resize(kept);
    for (const CallbackEventInfo& event : events.last(change.inserted)) {
        _rows.push_front(event);
    }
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
