/*
 * Turns numeric codes into another enumeration's values, strftime patterns or sample rates, each
 * through one constant table. Dense codes that start at 0 index a std::array after a range check;
 * sparse ones are searched for, the paired tables through lookUp. An input outside its table
 * yields a fixed fallback rather than an error, so a caller cannot tell it from a real entry with
 * the same value. Nothing here keeps state, so the calls need neither an order nor a lock.
 */
#include "control/ControlMappings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "control/Velmora.h"
#include "network/session/DisconnectReason.h"

namespace velmora::mapping {

namespace {

// Searched from front to back, so the order is free. The count must match the entries: std::array
// fills missing ones with 0, and normalizeLanguage would then accept 0 as a language.
constexpr std::array<std::uint32_t, 20> kSupportedLanguages = {
    1028, 1029, 1030, 1031, 1032, 1033, 1035, 1036, 1040, 1041,
    1042, 1043, 1045, 1048, 1049, 1051, 1054, 1055, 2052, 3082,
};

// The index is a sum of three choices: 9 for a two-digit year, 3 for month first or 6 for day
// first, and 1 for dots or 2 for slashes. Format 14 is 9 + 3 + 2, so "%m/%d/%y". Moving a row
// changes what a format number means.
constexpr std::array<std::string_view, 18> kDatePatterns = {
    "%Y-%m-%d", "%Y.%m.%d", "%Y/%m/%d", "%m-%d-%Y", "%m.%d.%Y", "%m/%d/%Y",
    "%d-%m-%Y", "%d.%m.%Y", "%d/%m/%Y", "%y-%m-%d", "%y.%m.%d", "%y/%m/%d",
    "%m-%d-%y", "%m.%d.%y", "%m/%d/%y", "%d-%m-%y", "%d.%m.%y", "%d/%m/%y",
};

// Odd indexes add the seconds. 0 and 1 use the 24-hour clock, 2 and 3 put the AM/PM mark after the
// time, 4 and 5 before it.
constexpr std::array<std::string_view, 6> kTimePatterns = {
    "%H:%M", "%H:%M:%S", "%I:%M %p", "%I:%M:%S %p", "%p %I:%M", "%p %I:%M:%S",
};

// Index: vlmPtzCommand. The move codes number a 3 x 3 grid around the centre row by row.
constexpr std::array<int, 16> kPtzCodes = {3, 4, 1, 6, 0, 5, 2, 7, 8, 9, 10, 11, 12, 13, 1, 2};

// The session layer's codes by their names in network/session/DisconnectReason.h; 30 and 302
// have none there.
constexpr std::pair<int, std::int32_t> kDisconnectionReasons[] = {
    {30, vlmDisconnectMediaReadFailed},
    {network::kReasonChannelFailure, vlmDisconnectNetworkChannelException},
    {network::kReasonPeerClosed, vlmDisconnectNetworkChannelClosed},
    {network::kReasonAccessDenied, vlmDisconnectNetworkChannelException},
    {network::kReasonNetworkDown, vlmDisconnectNetworkDown},
    {network::kReasonNetworkUnreachable, vlmDisconnectNetworkUnreachable},
    {network::kReasonHostDown, vlmDisconnectHostDown},
    {network::kReasonHostUnreachable, vlmDisconnectHostUnreachable},
    {network::kReasonHostNotFound, vlmDisconnectHostNotFound},
    {network::kReasonConnectionReset, vlmDisconnectResetByPeer},
    {network::kReasonTimedOut, vlmDisconnectTimeout},
    {network::kReasonConnectionRefused, vlmDisconnectNoServerRunning},
    {network::kReasonDispatcherStopped, vlmDisconnectSessionClosed},
    {network::kReasonUnwantedWrite, vlmDisconnectSessionException},
    {network::kReasonUnwantedRead, vlmDisconnectSessionException},
    {network::kReasonUserRequested, vlmDisconnectUserRequest},
    {302, vlmDisconnectSessionClosed},
    {network::kReasonInvalidPayload, vlmDisconnectSessionException},
    {network::kReasonInvalidProtocol, vlmDisconnectProtocolMismatch},
    {network::kReasonInvalidProfile, vlmDisconnectProfileNotSupported},
    {network::kReasonInvalidProduct, vlmDisconnectProductNotSupported},
    {network::kReasonInvalidOem, vlmDisconnectOemNotSupported},
    {network::kReasonLoginFailed, vlmDisconnectLoginFailed},
    {network::kReasonUnknownUser, vlmDisconnectUnknownUser},
    {network::kReasonInvalidPassword, vlmDisconnectInvalidPassword},
    {network::kReasonPermissionDenied, vlmDisconnectPermissionDenied},
    {network::kReasonNotAnswering, vlmDisconnectSessionNoResponse},
    {network::kReasonChannelFull, vlmDisconnectChannelFull},
};

// Codes 5 to 19 have no row, so they come out as vlmVoiceStopUnknown like any other code not
// listed.
constexpr std::pair<int, std::int32_t> kVoiceStopReasons[] = {
    {1, vlmVoiceStopInitFailedNoChannel},
    {2, vlmVoiceStopInitFailedPlayback},
    {3, vlmVoiceStopInitFailedMute},
    {4, vlmVoiceStopInitFailedNotAvailable},
    {20, vlmVoiceStopFinish},
    {21, vlmVoiceStopPlayback},
    {22, vlmVoiceStopMute},
};

// Entry 0 doubles as the fallback of sampleRateOfIndex, so a different first entry would change
// that as well.
constexpr std::array<int, 8> kSampleRates = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

// Index: the playback stop code 0..8.
constexpr std::array<std::int32_t, 9> kPlayStopReasons = {
    vlmPlayStopReasonMediaReadFail, vlmPlayStopReasonUserRequest, vlmPlayStopReasonNotFound,
    vlmPlayStopReasonEndOfData,     vlmPlayStopReasonStep,        vlmPlayStopReasonOverwritten,
    vlmPlayStopReasonMediaReadFail, vlmPlayStopReasonUnknown,     vlmPlayStopReasonCancelAVI,
};

// A failure code is reported as a failure only if it has a row here; see the fallback in
// mapBackupResult.
constexpr std::pair<int, std::int32_t> kBackupResults[] = {
    {1, vlmBackupFailedByNoData},
    {2, vlmBackupFailedByStorageFull},
    {3, vlmBackupFailedByOverwritten},
    {4, vlmBackupFailedByWriteFail},
    {5, vlmBackupCanceled},
    // The output's format cannot describe a file that large (BackupAgent::kOverLimit).
    {6, vlmBackupFailedByOverLimit},
};

// N is deduced from the array passed in, so tables of different lengths share this search. If a
// code were listed twice, the first row would win.
template <std::size_t N>
std::int32_t lookUp(const std::pair<int, std::int32_t> (&table)[N], int code, std::int32_t otherwise) {
    const auto* found = std::find_if(std::begin(table), std::end(table),
                                     [code](const auto& entry) { return entry.first == code; });
    return found != std::end(table) ? found->second : otherwise;
}

}  // namespace

std::uint32_t normalizeLanguage(std::uint32_t languageId) {
    return std::find(kSupportedLanguages.begin(), kSupportedLanguages.end(), languageId) !=
                   kSupportedLanguages.end()
               ? languageId
               : 1033;
}

// The view points at a string literal, so it stays valid for the whole run and its data() ends in
// a NUL, as strftime needs.
std::string_view dateFormatPattern(std::int32_t format) {
    return format >= 0 && format < static_cast<std::int32_t>(kDatePatterns.size())
               ? kDatePatterns[static_cast<std::size_t>(format)]
               : kDatePatterns[0];
}

std::string_view timeFormatPattern(std::int32_t format) {
    // The fallback is entry 1, the 24-hour time with seconds, not entry 0 as for dates.
    return format >= 0 && format < static_cast<std::int32_t>(kTimePatterns.size())
               ? kTimePatterns[static_cast<std::size_t>(format)]
               : kTimePatterns[1];
}

int mapPtzCommand(std::int32_t command) {
    // The check comes before the cast, since -1 as std::size_t would be a huge index. Command 3
    // gives 6; commands 14 and 15 give 1 and 2, the same codes as commands 2 and 6.
    return command >= 0 && command < static_cast<std::int32_t>(kPtzCodes.size())
               ? kPtzCodes[static_cast<std::size_t>(command)]
               : 255;
}

std::int32_t mapDisconnectionReason(int code) {
    // Several codes share a reason, so the session layer's code cannot be recovered from the
    // result: channel failure and access denied both give vlmDisconnectNetworkChannelException.
    return lookUp(kDisconnectionReasons, code, vlmDisconnectUnknown);
}

std::int32_t mapVoiceStopReason(int code) {
    return lookUp(kVoiceStopReasons, code, vlmVoiceStopUnknown);
}

int sampleRateOfIndex(std::uint32_t index) {
    // The index is unsigned, so one comparison guards both ends: 6 gives 44100, while a caller's
    // -1 arrives as 4294967295 and gives 8000.
    return index < kSampleRates.size() ? kSampleRates[index] : kSampleRates[0];
}

std::int32_t mapPlayStopReason(int code) {
    // Code 7 and every code outside 0..8 give the same vlmPlayStopReasonUnknown.
    return code >= 0 && code < static_cast<std::int32_t>(kPlayStopReasons.size())
               ? kPlayStopReasons[static_cast<std::size_t>(code)]
               : vlmPlayStopReasonUnknown;
}

std::int32_t mapBackupResult(int agentCode) {
    // The fallback is success, where the other lookUp callers fall back to an unknown value: codes
    // 0 and 7 both give vlmBackupSucceeded.
    return lookUp(kBackupResults, agentCode, vlmBackupSucceeded);
}

}  // namespace velmora::mapping
