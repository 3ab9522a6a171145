#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seams/MessageBoxes.h"

namespace app {
class StringTable;
}

// What the main window tells the user when a session ends or a voice transmission stops, and how
// long a message stays on the screen: tables of language keys, so the window only looks texts up.
namespace monitor {

// ---- Messages over the screen

inline constexpr int kShortMessageMs = 3500;
inline constexpr int kLongMessageMs = 5000;
// A short text leaves the screen sooner than a long one.
inline constexpr std::size_t kLongMessageCodePoints = 50;

// How long the control's ShowMessage keeps text on the screen; characters, not bytes, decide.
int messageDurationMs(std::string_view text);

// ---- A live or playback session that ended

// The language key of a disconnection reason; an unknown reason reads as "IDS_DISCONNECTED".
std::string_view disconnectionReasonKey(std::int32_t reason);
// The text of that key in texts.
std::string disconnectionReasonText(std::int32_t reason, const app::StringTable& texts);
// Whether the user is told at all: a disconnection the user asked for is not news.
bool isDisconnectionShown(std::int32_t reason);
// The language key of why a storage of this machine did not open (the control's error of a
// media-read failure, network::LocalOpenFailure); empty for an error that says nothing.
std::string_view localOpenFailureKey(std::int32_t error);
// What the user is told: "site: reason"; when a storage of this machine did not open (reason 30
// with an error that says why), which file and why instead: "site FILE: why". The message bar
// over the screen holds one line, so it names the file by its name (wholePath false) and the
// logs by its whole path.
std::string disconnectionMessage(std::string_view siteName, std::string_view address, std::int32_t reason,
                                 std::int32_t error, const app::StringTable& texts, bool wholePath);

// ---- A connection that failed or was lost, in the logs

// The system log's type of a connection row ("IDS_CONNECTION").
inline constexpr int kConnectionLogType = 75;
// The level of its row: an error for a refused login, a warning for anything else.
int connectionFailureLevel(std::int32_t reason);
// A refusal the recorder gave the login (unknown user, wrong password, refused, not permitted):
// another user or password may pass.
bool isLoginRefusal(std::int32_t reason);
// Writes the system log row (type kConnectionLogType, text as its message) and the debug log
// line of a failure the user was told as text ("site: reason"). The UI thread.
void logConnectionFailure(std::string_view text, int level);

// ---- A voice transmission that stopped

struct VoiceStopNotice {
    enum class Kind { nothing, messageBox, signBoard };
    Kind kind = Kind::nothing;
    // A box shows firstKey's text, a blank line and secondKey's text; the sign board firstKey's.
    std::string_view firstKey;
    std::string_view secondKey;
    MessageIcon icon = MessageIcon::information;
    bool operator==(const VoiceStopNotice&) const = default;
};

VoiceStopNotice voiceStopNotice(std::int32_t reason);
// The text a notice shows; empty for a notice that shows nothing.
std::string voiceStopText(const VoiceStopNotice& notice, const app::StringTable& texts);

}  // namespace monitor
