/*
 * Tracks three separate error conditions and tells the caller when one deserves a new
 * notification. The reporting methods update the state and return true at the start of a streak,
 * and the text methods fill language patterns from that state, which suffix joins together.
 */
#include "notifier/NotifierErrorState.h"

#include <utility>

#include "app/StringTable.h"
#include "foundation/thread/Clock.h"

namespace notifier {

std::string fillToken(std::string_view pattern, std::string_view token, std::string_view value) {
    std::string text(pattern);
    // A value is inserted without being searched, and a pattern that lacks the token comes back
    // unchanged.
    const std::size_t at = text.find(token);
    if (at != std::string::npos) {
        text.replace(at, token.size(), value);
    }
    return text;
}

bool NotifierErrorState::bindFailed(int port, std::string reason) {
    const bool begins = !_notBound;
    _notBound = true;
    _port = port;
    _bindReason = std::move(reason);
    return begins;
}

bool NotifierErrorState::logFailed(std::string reason, std::uint32_t tick) {
    // After a first success at tick 5000, a failure at 30000 is 25000 ms later and stays quiet,
    // while one at 65000 reaches the 60000 ms and is announced again.
    if (_logWorkingSince && foundation::tickDifference(*_logWorkingSince, tick) >= kLogRecoveryMs) {
        _logAnnounced = false;
    }
    const bool begins = !_logFailing && !_logAnnounced;
    _logFailing = true;
    _logAnnounced = true;
    _logWorkingSince.reset();
    _logReason = std::move(reason);
    return begins;
}

void NotifierErrorState::logWorked(std::uint32_t tick) {
    // Only the first success after a failure sets the start; later ones must not move it, or the
    // recovery time would never run out.
    if (_logFailing) {
        _logFailing = false;
        _logWorkingSince = tick;
    } else if (_logWorkingSince && foundation::tickDifference(*_logWorkingSince, tick) >= kLogRecoveryMs) {
        // Settled now, before the tick could wrap round during a long quiet spell.
        _logAnnounced = false;
        _logWorkingSince.reset();
    }
}

bool NotifierErrorState::eventsLost(std::uint64_t total) {
    // Totals of 0, 5, 5, 9 answer false, true, false, true, since the unchanged 5 ends the streak.
    const bool grew = total > _lost;
    const bool begins = grew && !_losing;
    _losing = grew;
    if (grew) {
        _lost = total;
    }
    return begins;
}

std::string NotifierErrorState::bindText(const app::StringTable& texts) const {
    // The reason goes in last, so a "%d" or "%s" inside it is left as it is.
    return fillToken(fillToken(texts.getString("IDS_CALLBACK_NOT_BOUND"), "%d", std::to_string(_port)), "%s",
                     _bindReason);
}

std::string NotifierErrorState::logText(const app::StringTable& texts) const {
    return fillToken(texts.getString("IDS_CALLBACK_LOG_FAILED"), "%s", _logReason);
}

std::string NotifierErrorState::lostText(const app::StringTable& texts) const {
    return fillToken(texts.getString("IDS_CALLBACK_EVENTS_LOST"), "%d", std::to_string(_lost));
}

std::string NotifierErrorState::suffix(const app::StringTable& texts) const {
    std::string text;
    if (_notBound) {
        text += " - " + bindText(texts);
    }
    if (_logFailing) {
        text += " - " + logText(texts);
    }
    if (_lost > 0) {
        text += " - " + lostText(texts);
    }
    return text;
}

}  // namespace notifier
