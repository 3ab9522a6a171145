#pragma once

#include <utility>

#include "foundation/logging/ILoggable.h"
#include "notifier/CallbackEventInfo.h"

namespace notifier {

// One row of the event log: an event record that loads itself from a row of logs.
class CallbackLog : public foundation::ILoggable {
public:
    CallbackLog() = default;
    explicit CallbackLog(const CallbackEventInfo& event) : info(event) {}
    explicit CallbackLog(CallbackEventInfo&& event) : info(std::move(event)) {}

    // Columns by position: 1 dvrName, 2 fromIP, 3 date, 4 time, 5 eventType, 6 eventID,
    // 7 eventName (not kept), 8 eventTitle, 9 channel, 10 siteAddress, 11 sitePort,
    // 12 siteMACAddress.
    void load(const foundation::RowSet& row) override;

    CallbackEventInfo info;
};

}  // namespace notifier
