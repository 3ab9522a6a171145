#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "notifier/CallbackEventInfo.h"

namespace notifier {

// The window's event list without its view: at most kMaxRows events, the newest at row 0, and
// the one selected row. The view mirrors each change the model reports.
class CallbackEventList {
public:
    static constexpr std::size_t kMaxRows = 1000;

    // What a batch did to the rows: the view deletes `removed` rows at the bottom, then inserts
    // the last `inserted` events of the batch at the top, the newest at row 0.
    struct Change {
        std::size_t removed = 0;
        std::size_t inserted = 0;
    };

    // Events of a batch, oldest first. Only the batch's last kMaxRows events get rows; the
    // selection moves with its row, and is dropped when its row is pushed out.
    Change add(std::span<const CallbackEventInfo> events);
    // The same, moving the events that get rows out of events.
    Change addMoved(std::span<CallbackEventInfo> events);
    void clear();

    std::size_t size() const { return _rows.size(); }
    bool empty() const { return _rows.empty(); }
    // Row 0 is the newest.
    const CallbackEventInfo& at(std::size_t row) const { return _rows.at(row); }
    // The number of the row's event among all that got rows since the list was made, counted
    // from 0 and never reused (Clear does not restart it): a row's identity as rows move down.
    std::uint64_t serial(std::size_t row) const { return _added - 1 - row; }
    // How many events got rows since the list was made.
    std::uint64_t added() const { return _added; }

    // A row outside the list selects nothing.
    void select(std::optional<std::size_t> row);
    std::optional<std::size_t> selected() const { return _selected; }
    const CallbackEventInfo* selectedEvent() const;

private:
    template <typename Events>
    Change addEvents(Events events);

    std::deque<CallbackEventInfo> _rows;  // newest first
    std::optional<std::size_t> _selected;
    std::uint64_t _added = 0;
};

}  // namespace notifier
