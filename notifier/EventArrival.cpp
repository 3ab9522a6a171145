/*
 * Turns a batch of events into rows and a Turn that says what to play, announce and log. Foreign
 * types are removed first, so they affect neither the count nor the sound. The log records borrow
 * from the rows, whereas atEnd moves the events into the records.
 */
#include "notifier/EventArrival.h"

#include "app/StringTable.h"
#include "notifier/EventInbox.h"

namespace notifier {

namespace {

void dropForeign(std::vector<CallbackEventInfo>& events) {
    std::erase_if(events, [](const CallbackEventInfo& event) {
        return event.eventType >= EventArrival::kFirstForeignType;
    });
}

}  // namespace

EventArrival::EventArrival(CallbackEventList& rows, const app::StringTable& texts)
    : _rows(rows), _texts(texts) {}

EventArrival::Turn EventArrival::arrive(std::vector<CallbackEventInfo> events, bool onScreen,
                                        std::uint32_t now) {
    dropForeign(events);
    Turn turn;
    if (events.empty()) {
        return turn;
    }
    // Every event of a turn gets a row, so the rows take the events and the log borrows them
    // from there.
    static_assert(EventInbox::kBatch <= CallbackEventList::kMaxRows);
    turn.added = events.size();
    _rows.addMoved(events);
    // Asked only once rows were added, so a turn of foreign types does not use up the sound
    // interval.
    turn.sound = _throttle.tryStart(now);
    if (!onScreen) {
        turn.balloon = makeBalloonText(_texts.getString("IDS_CALLBACK_ARRIVED_FROM"),
                                       _texts.getString("IDS_CALLBACK"), _rows.at(0).siteAddress);
    }
    turn.logs.reserve(turn.added);
    // Row 0 is the newest, so three added rows are logged as 2, 1, 0, oldest first.
    for (std::size_t row = turn.added; row-- > 0;) {
        turn.logs.push_back(CallbackLog::borrowing(_rows.at(row)));
    }
    return turn;
}

std::vector<CallbackLog> EventArrival::atEnd(std::vector<CallbackEventInfo> events) {
    dropForeign(events);
    std::vector<CallbackLog> logs;
    logs.reserve(events.size());
    for (CallbackEventInfo& event : events) {
        logs.emplace_back(std::move(event));
    }
    return logs;
}

}  // namespace notifier
