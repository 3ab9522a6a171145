#pragma once

#include <utility>

#include "foundation/logging/ILoggable.h"
#include "notifier/CallbackEventInfo.h"

namespace notifier {

// One row of the event log: an event record that loads itself from a row of logs. A record
// made to be logged may borrow its event instead of holding a copy.
class CallbackLog : public foundation::ILoggable {
public:
    CallbackLog() = default;
    explicit CallbackLog(const CallbackEventInfo& event) : info(event) {}
    explicit CallbackLog(CallbackEventInfo&& event) : info(std::move(event)) {}

    // A record of an event kept elsewhere, which must outlive it; info stays empty.
    static CallbackLog borrowing(const CallbackEventInfo& event);

    // The event this record logs: the borrowed one, else info.
    const CallbackEventInfo& event() const { return _borrowed != nullptr ? *_borrowed : info; }

    // Columns by position: 1 dvrName, 2 fromIP, 3 date, 4 time, 5 eventType, 6 eventID,
    // 7 eventName (not kept), 8 eventTitle, 9 channel, 10 siteAddress, 11 sitePort,
    // 12 siteMACAddress. Fills info and drops a borrowed event.
    void load(const foundation::RowSet& row) override;

    CallbackEventInfo info;

private:
    const CallbackEventInfo* _borrowed = nullptr;
};

}  // namespace notifier
