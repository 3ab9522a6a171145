#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "notifier/BalloonText.h"
#include "notifier/CallbackEventInfo.h"
#include "notifier/CallbackEventList.h"
#include "notifier/CallbackLog.h"
#include "notifier/SoundThrottle.h"

namespace app {
class StringTable;
}

namespace notifier {

// What the events of one turn of the inbox do, decided apart from the window that shows them.
// Types from 100 on are no recorder's events: nothing of them is kept, shown or logged. Every
// other event gets a row (the newest at row 0) and one log record, in arrival order. A turn that
// added rows sounds unless a sound started less than 2 s before, and while the window is not on
// screen it is announced with the newest event's address. The window carries the answer out:
// it shows the rows, plays, announces and logs, in that order.
class EventArrival {
public:
    // The first type that is not an event of a recorder's.
    static constexpr std::int32_t kFirstForeignType = 100;

    struct Turn {
        std::size_t added = 0;  // rows added; 0 when the turn held only foreign types
        bool sound = false;
        std::optional<BalloonText> balloon;  // only while the window is not on screen
        // One record per added row, oldest first, borrowing the rows' events: log them before
        // the rows change again.
        std::vector<CallbackLog> logs;
    };

    // rows is the window's list and texts the current language's (reloaded in place); both
    // outlive the arrival.
    EventArrival(CallbackEventList& rows, const app::StringTable& texts);

    // A turn's events, oldest first and at most an inbox turn's worth (EventInbox::kBatch), at
    // tick now of the injectable clock.
    Turn arrive(std::vector<CallbackEventInfo> events, bool onScreen, std::uint32_t now);

    // What is still logged of the events that never got a turn, when the window closes: their
    // records hold the events themselves, since no row will.
    static std::vector<CallbackLog> atEnd(std::vector<CallbackEventInfo> events);

private:
    CallbackEventList& _rows;
    const app::StringTable& _texts;
    SoundThrottle _throttle;
};

}  // namespace notifier
