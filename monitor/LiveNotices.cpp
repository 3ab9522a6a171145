/*
 * Maps the control's numeric codes to language keys and builds the texts shown or logged from
 * them. A disconnection goes through the reason table, except that a failed read of local storage
 * can name the file and its own cause instead. Voice stops take two steps: voiceStopNotice chooses
 * the kind, keys and icon without touching the string table, and voiceStopText looks the texts up
 * later. The functions keep no state, and the keys are views of string literals, so they stay
 * valid after the call.
 */
#include "monitor/LiveNotices.h"

#include <array>

#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "control/Velmora.h"
#include "foundation/Utf8.h"
#include "network/protocol/playback/LocalOpenFailure.h"

namespace monitor {

// The limit itself counts as long: 49 code points stay for 3500 ms, 50 for 5000 ms. Counting code
// points keeps accented or non-Latin text from seeming longer than it is.
int messageDurationMs(std::string_view text) {
    return foundation::countCodePoints(text) < kLongMessageCodePoints ? kShortMessageMs : kLongMessageMs;
}

namespace {

constexpr std::string_view kDisconnected = "IDS_DISCONNECTED";
constexpr std::string_view kProtocol = "IDS_PROTOCOL_NOT_SUPPORTED";

// Indexed by vlmDisconnectionReason, from velmora::vlmDisconnectUnknown to
// velmora::vlmDisconnectMediaReadFailed.
constexpr std::array<std::string_view, 31> kReasonKeys = {
    kDisconnected,
    kDisconnected,
    kDisconnected,
    "IDS_NETWORK_DOWN",
    "IDS_NETWORK_UNREACHABLE",
    "IDS_REMOTE_SITE_DOWN",
    "IDS_REMOTE_SITE_UNREACHABLE",
    "IDS_REMOTE_SITE_NOT_FOUND",
    "IDS_NO_REMOTE_SITE_RUNNING",
    "IDS_REMOTE_SITE_RESET_CONNECTION",
    "IDS_CONNECTION_TIMEOUT",
    kDisconnected,
    kDisconnected,
    "IDS_REMOTE_SITE_NO_RESPONSE",
    kDisconnected,
    kProtocol,
    kProtocol,
    kProtocol,
    "IDS_OEM_NOT_SUPPORTED",
    "IDS_LOGIN_FAILED",
    "IDS_UNKNOWN_USER",
    "IDS_INVALID_PASSWORD",
    "IDS_PERMISSION_DENIED",
    "IDS_NETWORK_ADDRESS_CHANGED",
    "IDS_NETWORK_PORT_CHANGED",
    "IDS_REMOTE_SITE_REBOOTING",
    "IDS_REMOTE_SITE_SHUTDOWN",
    kDisconnected,
    "IDS_STORAGE_FORMMATED",
    "IDS_REMOTE_SITE_CHANNEL_FULL",
    "IDS_DATA_READ_FAIL",
};

// Catches a table whose length no longer fits the enum's range, but not entries in the wrong
// order: a reason inserted in the middle needs its key at the same place.
static_assert(kReasonKeys.size() ==
              velmora::vlmDisconnectMediaReadFailed - velmora::vlmDisconnectUnknown + 1);

}  // namespace

std::string_view disconnectionReasonKey(std::int32_t reason) {
    // The range is checked before the subtraction, since a negative difference cast to size_t
    // would index far outside the table. Reasons without a text of their own share the fallback
    // key inside the table.
    if (reason < velmora::vlmDisconnectUnknown || reason > velmora::vlmDisconnectMediaReadFailed) {
        return kDisconnected;
    }
    return kReasonKeys[static_cast<std::size_t>(reason - velmora::vlmDisconnectUnknown)];
}

std::string disconnectionReasonText(std::int32_t reason, const app::StringTable& texts) {
    return texts.getString(disconnectionReasonKey(reason));
}

bool isDisconnectionShown(std::int32_t reason) {
    return reason != velmora::vlmDisconnectUserRequest;
}

std::string_view localOpenFailureKey(std::int32_t error) {
    using network::LocalOpenFailure;
    // No default label, so a compiler that warns about unhandled enumerators can point out a new
    // one. Numbers matching no enumerator leave the switch and get the empty key, just as unknown
    // does.
    switch (static_cast<LocalOpenFailure>(error)) {
        case LocalOpenFailure::missing:
            return "IDS_LOCAL_FILE_MISSING";
        case LocalOpenFailure::denied:
            return "IDS_LOCAL_FILE_DENIED";
        case LocalOpenFailure::unreadable:
            return "IDS_LOCAL_FILE_UNREADABLE";
        case LocalOpenFailure::folder:
            return "IDS_LOCAL_FILE_FOLDER";
        case LocalOpenFailure::fifo:
            return "IDS_LOCAL_FILE_FIFO";
        case LocalOpenFailure::device:
            return "IDS_LOCAL_FILE_DEVICE";
        case LocalOpenFailure::socket:
            return "IDS_LOCAL_FILE_SOCKET";
        case LocalOpenFailure::notStorage:
            return "IDS_LOCAL_FILE_NOT_STORAGE";
        case LocalOpenFailure::notRecorderDisk:
            return "IDS_LOCAL_DISK_NOT_RECORDER";
        case LocalOpenFailure::unknown:
            break;
    }
    return {};
}

std::string disconnectionMessage(std::string_view siteName, std::string_view address, std::int32_t reason,
                                 std::int32_t error, const app::StringTable& texts, bool wholePath) {
    const std::string_view why = localOpenFailureKey(error);
    // Both conditions are needed: the error is read as a local open failure only for a media-read
    // failure, and without a key for it the general reason text is used.
    if (reason != velmora::vlmDisconnectMediaReadFailed || why.empty()) {
        return std::string(siteName) + ": " + disconnectionReasonText(reason, texts);
    }
    std::string_view file = address;
    // With wholePath false, "/media/disk/clip.dat" becomes "clip.dat". An address without a slash,
    // or one ending in a slash, stays whole, so the name is never cut down to nothing.
    if (const std::size_t slash = file.find_last_of('/');
        !wholePath && slash != std::string_view::npos && slash + 1 < file.size()) {
        file.remove_prefix(slash + 1);
    }
    return std::string(siteName) + " " + std::string(file) + ": " + texts.getString(why);
}

// connectionFailureLevel relies on this set, so a reason added here is also logged as an error
// instead of a warning.
bool isLoginRefusal(std::int32_t reason) {
    return reason == velmora::vlmDisconnectLoginFailed || reason == velmora::vlmDisconnectUnknownUser ||
           reason == velmora::vlmDisconnectInvalidPassword ||
           reason == velmora::vlmDisconnectPermissionDenied;
}

int connectionFailureLevel(std::int32_t reason) {
    return isLoginRefusal(reason) ? app::SystemLog::kError : app::SystemLog::kWarning;
}

void logConnectionFailure(std::string_view text, int level) {
    app::SystemLogger::getInstance().log(level, kConnectionLogType, text);
    // The text is copied into a string because a string_view need not end in the null character
    // that c_str supplies.
    app::DebugLogger::getInstance().log(("CONNECTION FAILED: " + std::string(text)).c_str());
}

VoiceStopNotice voiceStopNotice(std::int32_t reason) {
    using Kind = VoiceStopNotice::Kind;
    constexpr std::string_view failed = "IDS_VOICE_TRANSMISSION_FAILED";
    constexpr std::string_view stopped = "IDS_VOICE_TRANSMISSION_STOPPED";
    constexpr std::string_view onPlayback = "IDS_VOICE_TRANSMISSION_ON_PLAYBACK";
    constexpr std::string_view onMute = "IDS_VOICE_TRANSMISSION_ON_MUTE";
    // Builds the message box notices; the icon is information unless a case passes another, as the
    // missing capture device does with a warning.
    const auto box = [](std::string_view first, std::string_view second,
                        MessageIcon icon = MessageIcon::information) {
        return VoiceStopNotice{Kind::messageBox, first, second, icon};
    };
    switch (reason) {
        case velmora::vlmVoiceStopInitFailedNoChannel:
            return box(failed, "IDS_VOICE_TRANSMISSION_ALREADY");
        case velmora::vlmVoiceStopInitFailedPlayback:
            return box(failed, onPlayback);
        case velmora::vlmVoiceStopInitFailedMute:
            return box(failed, onMute);
        case velmora::vlmVoiceStopInitFailedNotAvailable:
            return box(failed, "IDS_VOICE_TRANSMISSION_NOT_SUPPROTED");
        case velmora::vlmVoiceStopPlayback:
            return box(stopped, onPlayback);
        case velmora::vlmVoiceStopMute:
            return box(stopped, onMute);
        case velmora::vlmVoiceStopNoCaptureDevice:
            return box(failed, "IDS_VOICE_TRANSMISSION_NO_DEVICE", MessageIcon::warning);
        case velmora::vlmVoiceStopFinish:
            return {Kind::signBoard, "IDS_VOICE_OFF", {}, MessageIcon::information};
        // A default notice has the kind nothing, so a reason not listed here stays silent and
        // voiceStopText returns an empty string for it.
        default:
            return {};
    }
}

std::string voiceStopText(const VoiceStopNotice& notice, const app::StringTable& texts) {
    switch (notice.kind) {
        case VoiceStopNotice::Kind::messageBox:
            // The two line breaks put one blank line between the heading and the explanation.
            return texts.getString(notice.firstKey) + "\r\n\r\n" + texts.getString(notice.secondKey);
        case VoiceStopNotice::Kind::signBoard:
            return texts.getString(notice.firstKey);
        case VoiceStopNotice::Kind::nothing:
            break;
    }
    return {};
}

}  // namespace monitor
