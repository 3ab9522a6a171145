#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {
class StringTable;
}

namespace notifier {

// What keeps the program from doing its job while it looks normal: the receiver not bound,
// event log writes failing, events lost to the inbox's bound. Each condition is shown as a
// suffix of the window title and the tray tip while it lasts, and announced once per streak.
class NotifierErrorState {
public:
    // A failing log is a new streak only after the log has worked this long: on a nearly full
    // disk, the odd batch that still fits must not repeat the warning.
    static constexpr std::uint32_t kLogRecoveryMs = 60000;

    // Each answers true when a streak begins: the one moment to show a notification.
    bool bindFailed(int port, std::string reason);
    // tick: the process clock's tick (foundation::getTickCount) of the attempt.
    bool logFailed(std::string reason, std::uint32_t tick);
    // total: every event lost since the start, told once per drained batch. A streak is a run of
    // batches in which the count grew; the count stays shown afterwards.
    bool eventsLost(std::uint64_t total);

    void bindSucceeded() { _notBound = false; }
    // Any successful write, failing or not before.
    void logWorked(std::uint32_t tick);

    bool any() const { return _notBound || _logFailing || _lost > 0; }
    bool notBound() const { return _notBound; }
    bool logFailing() const { return _logFailing; }
    std::uint64_t lost() const { return _lost; }

    // The suffix, each condition's text after " - ", empty when all is well. The texts are
    // "IDS_CALLBACK_NOT_BOUND" (%d the port, %s the reason), "IDS_CALLBACK_LOG_FAILED" (%s) and
    // "IDS_CALLBACK_EVENTS_LOST" (%d the count), filled without printf.
    std::string suffix(const app::StringTable& texts) const;
    // The newest condition's text alone, for its notification.
    std::string bindText(const app::StringTable& texts) const;
    std::string logText(const app::StringTable& texts) const;
    std::string lostText(const app::StringTable& texts) const;

private:
    bool _notBound = false;
    int _port = 0;
    std::string _bindReason;
    bool _logFailing = false;
    std::string _logReason;
    bool _logAnnounced = false;                     // until the log has worked for kLogRecoveryMs
    std::optional<std::uint32_t> _logWorkingSince;  // the first success after the last failure
    std::uint64_t _lost = 0;
    bool _losing = false;
};

// Replaces the first token (as "%s" or "%d") of a language text by value; the text is never
// used as a printf format.
std::string fillToken(std::string_view pattern, std::string_view token, std::string_view value);

}  // namespace notifier
