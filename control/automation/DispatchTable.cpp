/*
 * Describes the scriptable surface of an IVelmora control and routes late-bound calls to it. Three
 * constant tables list the properties, methods and events. Name lookup turns a script's spelling
 * into a numeric id, and invoke then checks that id and the argument count against the tables
 * before a switch converts the arguments and calls the control. A failed conversion travels as a
 * private exception up to invoke, which turns it, and whatever the control throws, into an
 * HResult. Nothing here holds mutable state, so the entry points can be called in any order.
 */
#include "control/automation/DispatchTable.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "control/Velmora.h"
#include "control/automation/Coerce.h"
#include "control/automation/DispatchIds.h"

namespace velmora::dispatch {

namespace {

using P = ParamType;

// Each row holds the id, the name, the kind, the parameter types, the parameter count and the
// value type. The last column must agree with both getProperty and putProperty: AudioVolume is
// P::I2 here, is read with Variant::i2 and is written through asI2. The count is 0 even though a
// put carries one value, because invoke checks the argument count of gets and puts by itself and
// does not read paramCount for properties. A new row needs a case in both switches, otherwise its
// id is found here but still ends in MemberNotFound.
constexpr Member kProperties[] = {
    {property::LanguageID, "LanguageID", MemberKind::Property, {}, 0, P::UI4},
    {property::DateFormat, "DateFormat", MemberKind::Property, {}, 0, P::I4},
    {property::TimeFormat, "TimeFormat", MemberKind::Property, {}, 0, P::I4},
    {property::AlphaBlending, "AlphaBlending", MemberKind::Property, {}, 0, P::I2},
    {property::MaxCameraCount, "MaxCameraCount", MemberKind::Property, {}, 0, P::I2},
    {property::Camera, "Camera", MemberKind::Property, {}, 0, P::I2},
    {property::Layout, "Layout", MemberKind::Property, {}, 0, P::I4},
    {property::BackgroundColor, "BackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {property::CovertedBackgroundColor, "CovertedBackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {property::VideoLossBackgroundColor, "VideoLossBackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {property::TextColor, "TextColor", MemberKind::Property, {}, 0, P::UI4},
    {property::BorderColor, "BorderColor", MemberKind::Property, {}, 0, P::UI4},
    {property::MarkedBorderColor, "MarkedBorderColor", MemberKind::Property, {}, 0, P::UI4},
    {property::DraggingBorderColor, "DraggingBorderColor", MemberKind::Property, {}, 0, P::UI4},
    {property::AudioVolume, "AudioVolume", MemberKind::Property, {}, 0, P::I2},
    {property::AudioMuted, "AudioMuted", MemberKind::Property, {}, 0, P::Bool},
    {property::VoiceTransmission, "VoiceTransmission", MemberKind::Property, {}, 0, P::Bool},
    {property::AspectRatio, "AspectRatio", MemberKind::Property, {}, 0, P::Bool},
    {property::MessageVisible, "MessageVisible", MemberKind::Property, {}, 0, P::Bool},
    {property::Reconnectable, "Reconnectable", MemberKind::Property, {}, 0, P::Bool},
    {property::DragDroppable, "DragDroppable", MemberKind::Property, {}, 0, P::Bool},
};

// The count column is what protects the argument indexing in callMethod: invoke compares it with
// the number of arguments, and the matching case then reads a[0] up to a[count - 1] unchecked.
// SetLiveCamera lists nine types and the count 9, and its case reads as far as a[8]. The listed
// types are not consulted during a call, since the conversions in the case decide what is
// accepted, so a changed signature has to be edited in both places. Rows ending in P::None leave
// the caller's result variant untouched.
constexpr Member kMethods[] = {
    {method::Init, "Init", MemberKind::Method, {P::I2}, 1, P::Bool},
    {method::Cleanup, "Cleanup", MemberKind::Method, {}, 0, P::None},
    {method::Version, "Version", MemberKind::Method, {}, 0, P::Str},
    {method::Visible, "Visible", MemberKind::Method, {}, 0, P::Bool},
    {method::Connecting, "Connecting", MemberKind::Method, {P::I2}, 1, P::Bool},
    {method::Connected, "Connected", MemberKind::Method, {P::I2}, 1, P::Bool},
    {method::ConnectingAny, "ConnectingAny", MemberKind::Method, {}, 0, P::Bool},
    {method::ConnectedAny, "ConnectedAny", MemberKind::Method, {}, 0, P::Bool},
    {method::WindowMovingSizing, "WindowMovingSizing", MemberKind::Method, {P::Bool}, 1, P::None},
    {method::WindowPosChanged, "WindowPosChanged", MemberKind::Method, {}, 0, P::None},
    {method::ShowMessage, "ShowMessage", MemberKind::Method, {P::Str, P::UI4}, 2, P::None},
    {method::HideMessage, "HideMessage", MemberKind::Method, {}, 0, P::None},
    {method::ShowLoading, "ShowLoading", MemberKind::Method, {P::Str}, 1, P::None},
    {method::HideLoading, "HideLoading", MemberKind::Method, {}, 0, P::None},
    {method::ShowSignBoard, "ShowSignBoard", MemberKind::Method, {P::Str, P::UI4}, 2, P::None},
    {method::HideSignBoard, "HideSignBoard", MemberKind::Method, {}, 0, P::None},
    {method::FullScreen, "FullScreen", MemberKind::Method, {}, 0, P::None},
    {method::SiteDragging, "SiteDragging", MemberKind::Method, {P::I4, P::I4}, 2, P::None},
    {method::CameraDragging, "CameraDragging", MemberKind::Method, {P::I4, P::I4}, 2, P::I2},
    {method::DragStopped, "DragStopped", MemberKind::Method, {P::Bool, P::I4, P::I4}, 3, P::I2},
    {method::GetScreenshot, "GetScreenshot", MemberKind::Method, {P::DispatchRef}, 1, P::None},
    {method::UploadBps, "UploadBps", MemberKind::Method, {}, 0, P::R8},
    {method::DownloadBps, "DownloadBps", MemberKind::Method, {}, 0, P::R8},
    {method::ShowPlaybackSignBoard, "ShowPlaybackSignBoard", MemberKind::Method, {P::I2, P::UI4}, 2, P::None},
    {method::HidePlaybackSignBoard, "HidePlaybackSignBoard", MemberKind::Method, {}, 0, P::None},
    {method::InitLiveCamera, "InitLiveCamera", MemberKind::Method, {}, 0, P::None},
    {method::SetLiveCamera,
     "SetLiveCamera",
     MemberKind::Method,
     {P::I2, P::Str, P::Str, P::I2, P::Str, P::Str, P::I2, P::Str, P::UI4},
     9,
     P::None},
    {method::ConnectLive, "ConnectLive", MemberKind::Method, {}, 0, P::None},
    {method::LiveCameraDragDropped,
     "LiveCameraDragDropped",
     MemberKind::Method,
     {P::Dispatch, P::Dispatch},
     2,
     P::None},
    {method::DisconnectLive, "DisconnectLive", MemberKind::Method, {P::I2, P::Bool, P::UI4}, 3, P::Bool},
    {method::DisconnectLiveAll, "DisconnectLiveAll", MemberKind::Method, {P::Bool, P::UI4}, 2, P::Bool},
    {method::PtzAvailable, "PtzAvailable", MemberKind::Method, {P::I2}, 1, P::Bool},
    {method::VoiceAvailable, "VoiceAvailable", MemberKind::Method, {P::I2}, 1, P::Bool},
    {method::SendPtzCommand, "SendPtzCommand", MemberKind::Method, {P::I2, P::I4, P::I4}, 3, P::None},
    {method::SendPtzPresetCommand,
     "SendPtzPresetCommand",
     MemberKind::Method,
     {P::I2, P::I4, P::I2, P::Str},
     4,
     P::None},
    {method::SendAlarmCommand, "SendAlarmCommand", MemberKind::Method, {P::I2, P::I2, P::Bool}, 3, P::None},
    {method::SendAlarmResetCommand, "SendAlarmResetCommand", MemberKind::Method, {P::I2}, 1, P::None},
    {method::GetLiveSiteInfo,
     "GetLiveSiteInfo",
     MemberKind::Method,
     {P::I2, P::StrRef, P::StrRef, P::I2Ref, P::I2Ref, P::StrRef, P::StrRef},
     7,
     P::None},
    {method::GetLivePtzPresetLabels,
     "GetLivePtzPresetLabels",
     MemberKind::Method,
     {P::I2, P::VariantRef},
     2,
     P::None},
    {method::GetLiveDvrStatus, "GetLiveDvrStatus", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {method::GetScreenshotEx, "GetScreenshotEx", MemberKind::Method, {P::DispatchRef, P::StrRef}, 2, P::Bool},
    {method::InitPlaybackCamera, "InitPlaybackCamera", MemberKind::Method, {}, 0, P::None},
    {method::SetPlaybackCamera,
     "SetPlaybackCamera",
     MemberKind::Method,
     {P::I2, P::Str, P::Str, P::I2, P::Str, P::Str, P::I2, P::Str, P::UI4},
     9,
     P::None},
    {method::ConnectPlayback, "ConnectPlayback", MemberKind::Method, {}, 0, P::None},
    {method::DisconnectPlayback,
     "DisconnectPlayback",
     MemberKind::Method,
     {P::I2, P::Bool, P::UI4},
     3,
     P::Bool},
    {method::DisconnectPlaybackAll,
     "DisconnectPlaybackAll",
     MemberKind::Method,
     {P::Bool, P::UI4},
     2,
     P::Bool},
    {method::RequestRecordingCalendar, "RequestRecordingCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {method::RequestRecordingTimeSlice,
     "RequestRecordingTimeSlice",
     MemberKind::Method,
     {P::I2, P::Date, P::Date},
     3,
     P::None},
    {method::Play, "Play", MemberKind::Method, {P::I2, P::I4, P::Date, P::Date, P::I4, P::I4}, 6, P::None},
    {method::Pause, "Pause", MemberKind::Method, {P::I2}, 1, P::None},
    {method::RequestRecordingSectionList,
     "RequestRecordingSectionList",
     MemberKind::Method,
     {P::I2, P::Date, P::Date},
     3,
     P::None},
    {method::RequestEventCalendar, "RequestEventCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {method::RequestEventList,
     "RequestEventList",
     MemberKind::Method,
     {P::I2, P::Date, P::Date, P::UI4, P::UI4, P::UI4},
     6,
     P::None},
    {method::RequestEventListContinue,
     "RequestEventListContinue",
     MemberKind::Method,
     {P::I2, P::UI4, P::Bool},
     3,
     P::None},
    {method::JumpToEvent, "JumpToEvent", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {method::RequestTextInCalendar, "RequestTextInCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {method::RequestTextInList,
     "RequestTextInList",
     MemberKind::Method,
     {P::I2, P::Date, P::Date, P::Bool, P::Variant, P::UI4},
     6,
     P::None},
    {method::RequestTextInListContinue,
     "RequestTextInListContinue",
     MemberKind::Method,
     {P::I2, P::UI4, P::Bool},
     3,
     P::None},
    {method::JumpToTextIn, "JumpToTextIn", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {method::StartBackup,
     "StartBackup",
     MemberKind::Method,
     {P::I4, P::Str, P::Date, P::Date, P::UI4, P::Bool},
     6,
     P::None},
    {method::CancelBackup, "CancelBackup", MemberKind::Method, {}, 0, P::None},
    {method::GetLocalStorageInfo, "GetLocalStorageInfo", MemberKind::Method, {P::Str}, 1, P::Variant},
    {method::GetPlaybackSiteInfo,
     "GetPlaybackSiteInfo",
     MemberKind::Method,
     {P::I2, P::StrRef, P::StrRef, P::I2Ref, P::I2Ref, P::StrRef, P::StrRef},
     7,
     P::None},
    {method::ConnectSetup,
     "ConnectSetup",
     MemberKind::Method,
     {P::Str, P::Str, P::I2, P::Str, P::Str, P::Str},
     6,
     P::None},
    {method::DisconnectSetup, "DisconnectSetup", MemberKind::Method, {P::Bool, P::UI4}, 2, P::Bool},
    {method::Upgrade, "Upgrade", MemberKind::Method, {P::Str, P::Str, P::I4, P::Bool}, 4, P::None},
    {method::RequestStorageList, "RequestStorageList", MemberKind::Method, {}, 0, P::None},
    {method::RequestStorageChange, "RequestStorageChange", MemberKind::Method, {P::Str}, 1, P::None},
    {method::SetupExport, "SetupExport", MemberKind::Method, {P::I2, P::Bool, P::Str}, 3, P::None},
    {method::SetupImport, "SetupImport", MemberKind::Method, {P::I2, P::Bool, P::Str}, 3, P::None},
};

// Events travel from the control to its listeners, so invoke does not look in this table and
// idOfName does not search it. The rows serve callers that use events() or find() with
// MemberKind::Event to learn an event's parameter types and count. No event returns a value, hence
// P::None in the last column of each row.
constexpr Member kEvents[] = {
    {event::CameraClicked, "CameraClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {event::CameraDblClicked, "CameraDblClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {event::CameraRClicked, "CameraRClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {event::CameraRDblClicked, "CameraRDblClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {event::CameraChanged, "CameraChanged", MemberKind::Event, {P::I2, P::I2}, 2, P::None},
    {event::LayoutChanged, "LayoutChanged", MemberKind::Event, {P::I4, P::I4}, 2, P::None},
    {event::LiveConnected,
     "LiveConnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::UI4, P::UI4},
     5,
     P::None},
    {event::LiveDisconnected,
     "LiveDisconnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::UI4, P::I4, P::I4},
     6,
     P::None},
    {event::LiveSystemInfoReceived,
     "LiveSystemInfoReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Dispatch},
     4,
     P::None},
    {event::LiveCameraInfoReceived,
     "LiveCameraInfoReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::LiveCameraTitleReceived,
     "LiveCameraTitleReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Str},
     5,
     P::None},
    {event::LiveCameraStatusReceived,
     "LiveCameraStatusReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::I4},
     5,
     P::None},
    {event::LiveCameraCovertReceived,
     "LiveCameraCovertReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::I4},
     5,
     P::None},
    {event::LiveCameraPtzAvailableReceived,
     "LiveCameraPtzAvailableReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Bool},
     5,
     P::None},
    {event::LiveCameraVoiceAvailableReceived,
     "LiveCameraVoiceAvailableReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Bool},
     5,
     P::None},
    {event::LiveVoiceTransmissionReady, "LiveVoiceTransmissionReady", MemberKind::Event, {}, 0, P::None},
    {event::LiveVoiceTransmissionStopped,
     "LiveVoiceTransmissionStopped",
     MemberKind::Event,
     {P::I4},
     1,
     P::None},
    {event::PlaybackConnected,
     "PlaybackConnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::UI4, P::UI4},
     5,
     P::None},
    {event::PlaybackDisconnected,
     "PlaybackDisconnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::UI4, P::I4, P::I4},
     6,
     P::None},
    {event::PlaybackSystemInfoReceived,
     "PlaybackSystemInfoReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Dispatch},
     4,
     P::None},
    {event::PlaybackRecordingCalendarReceived,
     "PlaybackRecordingCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::PlaybackRecordingTimeSliceReceived,
     "PlaybackRecordingTimeSliceReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::PlaybackRecordingSectionListReceived,
     "PlaybackRecordingSectionListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Date, P::Date, P::Variant},
     6,
     P::None},
    {event::PlaybackTimeChanged,
     "PlaybackTimeChanged",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Date},
     4,
     P::None},
    {event::PlaybackPaused, "PlaybackPaused", MemberKind::Event, {P::Str, P::Str, P::Str, P::I4}, 4, P::None},
    {event::PlaybackEventCalendarReceived,
     "PlaybackEventCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::PlaybackEventListReceived,
     "PlaybackEventListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Bool, P::Bool, P::Variant},
     6,
     P::None},
    {event::PlaybackTextInCalendarReceived,
     "PlaybackTextInCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::PlaybackTextInListReceived,
     "PlaybackTextInListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Bool, P::Bool, P::Variant},
     6,
     P::None},
    {event::PlaybackPlayStarted,
     "PlaybackPlayStarted",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I4, P::Dispatch},
     5,
     P::None},
    {event::PlaybackGPSSentenceReceived,
     "PlaybackGPSSentenceReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Str},
     5,
     P::None},
    {event::PlaybackBackupProgress,
     "PlaybackBackupProgress",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I4},
     4,
     P::None},
    {event::PlaybackBackupCompleted,
     "PlaybackBackupCompleted",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I4},
     4,
     P::None},
    {event::PlaybackTextInReceived,
     "PlaybackTextInReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Str, P::Bool, P::Bool},
     6,
     P::None},
    {event::PlaybackCameraTitleChanged,
     "PlaybackCameraTitleChanged",
     MemberKind::Event,
     {P::I2, P::Str},
     2,
     P::None},
    {event::SetupConnected, "SetupConnected", MemberKind::Event, {P::Str, P::Str, P::Str}, 3, P::None},
    {event::SetupDisconnected,
     "SetupDisconnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I4, P::I4},
     5,
     P::None},
    {event::UpgradeReadyReceived,
     "UpgradeReadyReceived",
     MemberKind::Event,
     {P::Str, P::I4, P::Bool},
     3,
     P::None},
    {event::UpgradeCompleted, "UpgradeCompleted", MemberKind::Event, {}, 0, P::None},
    {event::UpgradeFailed, "UpgradeFailed", MemberKind::Event, {P::I4, P::I4}, 2, P::None},
    {event::PlaybackStorageListReceived,
     "PlaybackStorageListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {event::PlaybackStorageChanged, "PlaybackStorageChanged", MemberKind::Event, {}, 0, P::None},
    {event::ExportReceived, "ExportReceived", MemberKind::Event, {P::I2, P::I4}, 2, P::None},
    {event::ImportReceived, "ImportReceived", MemberKind::Event, {P::I2}, 1, P::None},
};

// Compares without regard to case, so a script may write "audiovolume" for AudioVolume. The whole
// name has to match: "Camera" does not match "CameraDragging", because ranges of different length
// are unequal.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The cast to unsigned char is required: std::tolower is undefined for negative values
        // other than EOF, and a plain char above 127 is negative where char is signed. Folding
        // works on single bytes and follows the current C locale, so multi-byte characters are not
        // folded as a unit.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Scans a table from the front and returns the first row with this id, or null when there is none.
// A duplicate id within one table would therefore hide the later row.
const Member* findIn(std::span<const Member> members, std::int32_t dispid) {
    const auto found = std::ranges::find(members, dispid, &Member::dispid);
    // The pointer refers to the table row itself and not to the span, so it stays valid after this
    // call for as long as the program runs.
    return found != members.end() ? &*found : nullptr;
}

// An argument that does not convert ends the call with TypeMismatch.
struct Mismatch {};

// Turns the empty optional that a coerce function returns for an unconvertible value into a
// Mismatch exception. That lets the cases in callMethod nest conversions directly inside the
// control call without checking each one.
template <class T>
T need(std::optional<T> value) {
    if (!value) {
        // Throwing here happens while the arguments are still being prepared, so the control's
        // method has not been entered yet and the failed call has had no effect on it.
        throw Mismatch();
    }
    // Reached only with a value present, which is what makes the dereference valid; dereferencing
    // an empty optional is undefined.
    return *value;
}

// This and the following as... helpers pair one coerce function with need(). Which source types
// and ranges are accepted is decided entirely in coerce; here a refusal just becomes Mismatch. The
// helper chosen in a case must fit the type listed for that parameter in the tables.
std::int16_t asI2(const Variant& v) {
    return need(coerce::toI2(v));
}
std::int32_t asI4(const Variant& v) {
    return need(coerce::toI4(v));
}
std::uint32_t asUI4(const Variant& v) {
    return need(coerce::toUI4(v));
}
bool asBool(const Variant& v) {
    return need(coerce::toBool(v));
}
OleDate asDate(const Variant& v) {
    return need(coerce::toDate(v));
}
// Returns an owned string, so the text handed to the control does not depend on the storage of the
// argument variant.
std::string asText(const Variant& v) {
    return need(coerce::toText(v));
}

// A data object of the class the member expects; null stays null, any other object mismatches.
template <class T>
T* object(const Variant& v) {
    // An omitted object is a legal argument and reaches the control as a null pointer. The test
    // has to come before the type check, which would otherwise reject an empty variant as not
    // being an object.
    if (v.isEmpty()) {
        return nullptr;
    }
    // There is no coercion for objects: a number or a string in this position is a mismatch, even
    // if its value is 0 or an empty text.
    if (v.type() != VarType::Object) {
        throw Mismatch();
    }
    // A variant can have the object type and still hold no object. Handling that here keeps it
    // apart from the failed cast below, because dynamic_cast also yields null for a null input and
    // the two cases need different outcomes.
    if (v.objectPointer() == nullptr) {
        return nullptr;
    }
    // The run-time check is what stops an object of an unrelated class from being used as a T. The
    // result is a plain pointer that takes no ownership.
    auto* typed = dynamic_cast<T*>(v.objectPointer());
    if (typed == nullptr) {
        throw Mismatch();
    }
    return typed;
}

// Resolves a by-reference argument to the caller's own variant. The argument itself is const, but
// its target is writable, which is how results get back through a read-only argument list. A plain
// value, or a reference without a target, is a mismatch. Cases that fill several outputs call this
// for each of them before calling the control, so a bad output argument is discovered before any
// work is done.
Variant& out(const Variant& v) {
    Variant* target = v.target();
    if (v.type() != VarType::ByRef || target == nullptr) {
        throw Mismatch();
    }
    return *target;
}

// Stores a return value if the caller asked for one. A null result means the value is dropped, but
// the control has been called anyway, because the value is computed before this function is
// entered.
void answer(Variant* result, Variant value) {
    if (result != nullptr) {
        *result = std::move(value);
    }
}

// Reads one property through the getter of the same name and wraps it in the variant type listed
// in kProperties. No argument is converted here, so this path cannot produce TypeMismatch. The
// getter runs even when result is null.
HResult getProperty(IVelmora& control, std::int32_t dispid, Variant* result) {
    switch (dispid) {
        case property::LanguageID:
            answer(result, Variant::ui4(control.LanguageID()));
            break;
        case property::DateFormat:
            answer(result, Variant::i4(control.DateFormat()));
            break;
        case property::TimeFormat:
            answer(result, Variant::i4(control.TimeFormat()));
            break;
        case property::AlphaBlending:
            // The variant factory has to follow the table's type, since a caller that consulted
            // the table expects that type: i2 here, i4 for Layout, ui4 for the colours.
            answer(result, Variant::i2(control.AlphaBlending()));
            break;
        case property::MaxCameraCount:
            answer(result, Variant::i2(control.MaxCameraCount()));
            break;
        case property::Camera:
            answer(result, Variant::i2(control.Camera()));
            break;
        case property::Layout:
            answer(result, Variant::i4(control.Layout()));
            break;
        case property::BackgroundColor:
            answer(result, Variant::ui4(control.BackgroundColor()));
            break;
        case property::CovertedBackgroundColor:
            answer(result, Variant::ui4(control.CovertedBackgroundColor()));
            break;
        case property::VideoLossBackgroundColor:
            answer(result, Variant::ui4(control.VideoLossBackgroundColor()));
            break;
        case property::TextColor:
            answer(result, Variant::ui4(control.TextColor()));
            break;
        case property::BorderColor:
            answer(result, Variant::ui4(control.BorderColor()));
            break;
        case property::MarkedBorderColor:
            answer(result, Variant::ui4(control.MarkedBorderColor()));
            break;
        case property::DraggingBorderColor:
            answer(result, Variant::ui4(control.DraggingBorderColor()));
            break;
        case property::AudioVolume:
            answer(result, Variant::i2(control.AudioVolume()));
            break;
        case property::AudioMuted:
            // Flags go out as a boolean variant and not as a number, matching P::Bool in the
            // table.
            answer(result, Variant::boolean(control.AudioMuted()));
            break;
        case property::VoiceTransmission:
            answer(result, Variant::boolean(control.VoiceTransmission()));
            break;
        case property::AspectRatio:
            answer(result, Variant::boolean(control.AspectRatio()));
            break;
        case property::MessageVisible:
            answer(result, Variant::boolean(control.MessageVisible()));
            break;
        case property::Reconnectable:
            answer(result, Variant::boolean(control.Reconnectable()));
            break;
        case property::DragDroppable:
            answer(result, Variant::boolean(control.DragDroppable()));
            break;
        // Each id in kProperties has a case above and invoke looks the id up first, so this branch
        // is taken only when a row is added without its case.
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

// Writes one property. The conversion runs before the setter is entered, so a value that does not
// convert leaves the property as it was. Range checks beyond the conversion are left to the
// setter: an AudioVolume that fits 16 bits is passed on whatever its size.
HResult putProperty(IVelmora& control, std::int32_t dispid, const Variant& value) {
    switch (dispid) {
        case property::LanguageID:
            // The unsigned conversion mirrors Variant::ui4 in getProperty, so a value that was
            // read can be written back through the same type.
            control.setLanguageID(asUI4(value));
            break;
        case property::DateFormat:
            control.setDateFormat(asI4(value));
            break;
        case property::TimeFormat:
            control.setTimeFormat(asI4(value));
            break;
        case property::AlphaBlending:
            control.setAlphaBlending(asI2(value));
            break;
        case property::MaxCameraCount:
            control.setMaxCameraCount(asI2(value));
            break;
        case property::Camera:
            control.setCamera(asI2(value));
            break;
        case property::Layout:
            control.setLayout(asI4(value));
            break;
        case property::BackgroundColor:
            control.setBackgroundColor(asUI4(value));
            break;
        case property::CovertedBackgroundColor:
            control.setCovertedBackgroundColor(asUI4(value));
            break;
        case property::VideoLossBackgroundColor:
            control.setVideoLossBackgroundColor(asUI4(value));
            break;
        case property::TextColor:
            control.setTextColor(asUI4(value));
            break;
        case property::BorderColor:
            control.setBorderColor(asUI4(value));
            break;
        case property::MarkedBorderColor:
            control.setMarkedBorderColor(asUI4(value));
            break;
        case property::DraggingBorderColor:
            control.setDraggingBorderColor(asUI4(value));
            break;
        case property::AudioVolume:
            control.setAudioVolume(asI2(value));
            break;
        case property::AudioMuted:
            control.setAudioMuted(asBool(value));
            break;
        case property::VoiceTransmission:
            control.setVoiceTransmission(asBool(value));
            break;
        case property::AspectRatio:
            control.setAspectRatio(asBool(value));
            break;
        case property::MessageVisible:
            control.setMessageVisible(asBool(value));
            break;
        case property::Reconnectable:
            control.setReconnectable(asBool(value));
            break;
        case property::DragDroppable:
            control.setDragDroppable(asBool(value));
            break;
        // Plays the same part as the default in getProperty: it catches a table row that has no
        // setter case.
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

// Unpacks the arguments, calls the control and packs the results. The span index is unchecked, so
// the caller must already have compared a.size() with the member's paramCount, as invoke does.
// Each case finishes its conversions before it calls the control, which means that a Mismatch
// guarantees the control's method did not run. Return values go through answer(), while
// by-reference outputs go through the targets found by out().
HResult callMethod(IVelmora& control, std::int32_t dispid, std::span<const Variant> a, Variant* result) {
    switch (dispid) {
        case method::Init: {
            // A false from the control is an ordinary result and not an error: it is delivered
            // through result and the HResult stays Ok. A caller that passes a null result cannot
            // tell true from false. The same holds for the other methods that return a boolean.
            const auto value = control.Init(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::Cleanup: {
            // Methods without a return value do not call answer(), so a result variant supplied by
            // the caller keeps its previous content.
            control.Cleanup();
            break;
        }
        case method::Version: {
            const auto value = control.Version();
            answer(result, Variant::str(value));
            break;
        }
        case method::Visible: {
            const auto value = control.Visible();
            answer(result, Variant::boolean(value));
            break;
        }
        case method::Connecting: {
            const auto value = control.Connecting(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::Connected: {
            const auto value = control.Connected(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::ConnectingAny: {
            const auto value = control.ConnectingAny();
            answer(result, Variant::boolean(value));
            break;
        }
        case method::ConnectedAny: {
            const auto value = control.ConnectedAny();
            answer(result, Variant::boolean(value));
            break;
        }
        case method::WindowMovingSizing: {
            control.WindowMovingSizing(asBool(a[0]));
            break;
        }
        case method::WindowPosChanged: {
            control.WindowPosChanged();
            break;
        }
        case method::ShowMessage: {
            const std::string text = asText(a[0]);
            // The text is converted in the statement before and the number inside this call;
            // either failure throws before ShowMessage starts.
            control.ShowMessage(text, asUI4(a[1]));
            break;
        }
        case method::HideMessage: {
            control.HideMessage();
            break;
        }
        case method::ShowLoading: {
            const std::string text = asText(a[0]);
            control.ShowLoading(text);
            break;
        }
        case method::HideLoading: {
            control.HideLoading();
            break;
        }
        case method::ShowSignBoard: {
            const std::string text = asText(a[0]);
            control.ShowSignBoard(text, asUI4(a[1]));
            break;
        }
        case method::HideSignBoard: {
            control.HideSignBoard();
            break;
        }
        case method::FullScreen: {
            control.FullScreen();
            break;
        }
        case method::SiteDragging: {
            control.SiteDragging(asI4(a[0]), asI4(a[1]));
            break;
        }
        case method::CameraDragging: {
            const auto value = control.CameraDragging(asI4(a[0]), asI4(a[1]));
            answer(result, Variant::i2(value));
            break;
        }
        case method::DragStopped: {
            // C++ does not fix the order in which these conversions run. The caller sees no
            // difference, because each of them fails with the same Mismatch. With the arguments
            // true, 10 and 20 the control receives DragStopped(true, 10, 20), and its answer is
            // returned as a 16-bit integer.
            const auto value = control.DragStopped(asBool(a[0]), asI4(a[1]), asI4(a[2]));
            answer(result, Variant::i2(value));
            break;
        }
        case method::GetScreenshot: {
            // Looked up before the screenshot is taken, so an argument that cannot receive the
            // stream ends the call without the control doing the work.
            Variant& streamOut = out(a[0]);
            Ref<ImageStream> stream;
            control.GetScreenshot(&stream);
            // The control fills a local reference and the caller's variant is assigned only
            // afterwards. If GetScreenshot throws, the variant keeps its old content.
            streamOut = Variant::object(stream);
            break;
        }
        case method::UploadBps: {
            const auto value = control.UploadBps();
            // Rates are returned as a double variant, in line with P::R8 in the table.
            answer(result, Variant::r8(value));
            break;
        }
        case method::DownloadBps: {
            const auto value = control.DownloadBps();
            answer(result, Variant::r8(value));
            break;
        }
        case method::ShowPlaybackSignBoard: {
            control.ShowPlaybackSignBoard(asI2(a[0]), asUI4(a[1]));
            break;
        }
        case method::HidePlaybackSignBoard: {
            control.HidePlaybackSignBoard();
            break;
        }
        case method::InitLiveCamera: {
            control.InitLiveCamera();
            break;
        }
        case method::SetLiveCamera: {
            const std::string name = asText(a[1]);
            const std::string addr = asText(a[2]);
            const std::string user = asText(a[4]);
            const std::string passwd = asText(a[5]);
            const std::string siteID = asText(a[7]);
            // The texts come from positions 1, 2, 4, 5 and 7, and the numbers from 0, 3, 6 and 8,
            // which together cover the nine parameters in table order. Several neighbours share a
            // type, so two swapped indices would still compile and convert; keep them aligned with
            // the table row when editing.
            control.SetLiveCamera(asI2(a[0]), name, addr, asI2(a[3]), user, passwd, asI2(a[6]), siteID,
                                  asUI4(a[8]));
            break;
        }
        case method::ConnectLive: {
            control.ConnectLive();
            break;
        }
        case method::LiveCameraDragDropped: {
            // Each argument is checked against its own class, and either may arrive as null when
            // the caller passes an empty variant. The control therefore has to be prepared for
            // null pointers here.
            control.LiveCameraDragDropped(object<ComConnectionInfo>(a[0]), object<ComCameraInfo>(a[1]));
            break;
        }
        case method::DisconnectLive: {
            const auto value = control.DisconnectLive(asI2(a[0]), asBool(a[1]), asUI4(a[2]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::DisconnectLiveAll: {
            const auto value = control.DisconnectLiveAll(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::PtzAvailable: {
            const auto value = control.PtzAvailable(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::VoiceAvailable: {
            const auto value = control.VoiceAvailable(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::SendPtzCommand: {
            control.SendPtzCommand(asI2(a[0]), asI4(a[1]), asI4(a[2]));
            break;
        }
        case method::SendPtzPresetCommand: {
            const std::string label = asText(a[3]);
            control.SendPtzPresetCommand(asI2(a[0]), asI4(a[1]), asI2(a[2]), label);
            break;
        }
        case method::SendAlarmCommand: {
            control.SendAlarmCommand(asI2(a[0]), asI2(a[1]), asBool(a[2]));
            break;
        }
        case method::SendAlarmResetCommand: {
            control.SendAlarmResetCommand(asI2(a[0]));
            break;
        }
        case method::GetLiveSiteInfo: {
            // The six output targets are collected first, each next to a local that the control
            // will fill. A single argument that is not by reference ends the call here, before the
            // control is asked and before any of the caller's variants change.
            Variant& siteNameOut = out(a[1]);
            std::string siteName;
            Variant& addressOut = out(a[2]);
            std::string address;
            Variant& portOut = out(a[3]);
            std::int16_t port = 0;
            Variant& siteCameraOut = out(a[4]);
            std::int16_t siteCamera = 0;
            Variant& cameraTitleOut = out(a[5]);
            std::string cameraTitle;
            Variant& siteIDOut = out(a[6]);
            std::string siteID;
            // The control writes to typed locals, not to variants. The index in a[0] is converted
            // as part of this call, so it too is read before any output is stored, even if an
            // output refers to the same variant.
            control.GetLiveSiteInfo(asI2(a[0]), &siteName, &address, &port, &siteCamera, &cameraTitle,
                                    &siteID);
            // The results are copied out only after the control has returned, so an exception from
            // it leaves the caller's variants unchanged. Should two output arguments refer to the
            // same variant, the later assignment wins; siteID is the last.
            siteNameOut = Variant::str(siteName);
            addressOut = Variant::str(address);
            portOut = Variant::i2(port);
            siteCameraOut = Variant::i2(siteCamera);
            cameraTitleOut = Variant::str(cameraTitle);
            siteIDOut = Variant::str(siteID);
            break;
        }
        case method::GetLivePtzPresetLabels: {
            // Unlike the other outputs, the caller's variant is handed to the control directly,
            // because the parameter is itself a variant and needs no typed local. What it contains
            // after a failure is thus up to the control.
            control.GetLivePtzPresetLabels(asI2(a[0]), &out(a[1]));
            break;
        }
        case method::GetLiveDvrStatus: {
            // The caller supplies the status object and the control gets a pointer to that same
            // object, so it is an object argument and not a by-reference one. An empty variant
            // becomes a null pointer.
            control.GetLiveDvrStatus(asI2(a[0]), object<ComDvrStatus>(a[1]));
            break;
        }
        case method::GetScreenshotEx: {
            Variant& streamOut = out(a[0]);
            Ref<ImageStream> stream;
            // Both targets are resolved before the control runs, so a bad second argument also
            // prevents the screenshot from being taken.
            Variant& errorOut = out(a[1]);
            std::string error;
            const auto value = control.GetScreenshotEx(&stream, &error);
            // The stream and the error text are stored whatever the boolean says, so after a false
            // return the caller still finds both outputs overwritten. If both arguments refer to
            // one variant, the error text is what remains.
            streamOut = Variant::object(stream);
            errorOut = Variant::str(error);
            answer(result, Variant::boolean(value));
            break;
        }
        case method::InitPlaybackCamera: {
            control.InitPlaybackCamera();
            break;
        }
        case method::SetPlaybackCamera: {
            const std::string name = asText(a[1]);
            const std::string addr = asText(a[2]);
            const std::string user = asText(a[4]);
            const std::string passwd = asText(a[5]);
            const std::string siteID = asText(a[7]);
            // Uses the same argument layout as SetLiveCamera; a change to one signature does not
            // carry over to the other, as each has its own row and case.
            control.SetPlaybackCamera(asI2(a[0]), name, addr, asI2(a[3]), user, passwd, asI2(a[6]), siteID,
                                      asUI4(a[8]));
            break;
        }
        case method::ConnectPlayback: {
            control.ConnectPlayback();
            break;
        }
        case method::DisconnectPlayback: {
            const auto value = control.DisconnectPlayback(asI2(a[0]), asBool(a[1]), asUI4(a[2]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::DisconnectPlaybackAll: {
            const auto value = control.DisconnectPlaybackAll(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::RequestRecordingCalendar: {
            control.RequestRecordingCalendar(asI2(a[0]));
            break;
        }
        case method::RequestRecordingTimeSlice: {
            control.RequestRecordingTimeSlice(asI2(a[0]), asDate(a[1]), asDate(a[2]));
            break;
        }
        case method::Play: {
            // Positions 2 and 3 go through the date conversion, the remaining ones through integer
            // conversions. The first is 16-bit and the others are 32-bit, as listed in the table.
            control.Play(asI2(a[0]), asI4(a[1]), asDate(a[2]), asDate(a[3]), asI4(a[4]), asI4(a[5]));
            break;
        }
        case method::Pause: {
            control.Pause(asI2(a[0]));
            break;
        }
        case method::RequestRecordingSectionList: {
            control.RequestRecordingSectionList(asI2(a[0]), asDate(a[1]), asDate(a[2]));
            break;
        }
        case method::RequestEventCalendar: {
            control.RequestEventCalendar(asI2(a[0]));
            break;
        }
        case method::RequestEventList: {
            control.RequestEventList(asI2(a[0]), asDate(a[1]), asDate(a[2]), asUI4(a[3]), asUI4(a[4]),
                                     asUI4(a[5]));
            break;
        }
        case method::RequestEventListContinue: {
            control.RequestEventListContinue(asI2(a[0]), asUI4(a[1]), asBool(a[2]));
            break;
        }
        case method::JumpToEvent: {
            // The event object is optional at this level: a null pointer is passed on, and only an
            // object of another class or a value that is not an object is rejected.
            control.JumpToEvent(asI2(a[0]), object<ComEventInfo>(a[1]));
            break;
        }
        case method::RequestTextInCalendar: {
            control.RequestTextInCalendar(asI2(a[0]));
            break;
        }
        case method::RequestTextInList: {
            // The fifth argument is passed through as a variant without conversion, so no type is
            // refused here and the control has to inspect it. The other five are converted as
            // usual.
            control.RequestTextInList(asI2(a[0]), asDate(a[1]), asDate(a[2]), asBool(a[3]), a[4],
                                      asUI4(a[5]));
            break;
        }
        case method::RequestTextInListContinue: {
            control.RequestTextInListContinue(asI2(a[0]), asUI4(a[1]), asBool(a[2]));
            break;
        }
        case method::JumpToTextIn: {
            control.JumpToTextIn(asI2(a[0]), object<ComTextInInfo>(a[1]));
            break;
        }
        case method::StartBackup: {
            const std::string filename = asText(a[1]);
            // Starts with a 32-bit value from a[0], where many neighbouring methods take a 16-bit
            // one, so the conversion cannot be copied from them unchanged.
            control.StartBackup(asI4(a[0]), filename, asDate(a[2]), asDate(a[3]), asUI4(a[4]), asBool(a[5]));
            break;
        }
        case method::CancelBackup: {
            control.CancelBackup();
            break;
        }
        case method::GetLocalStorageInfo: {
            const std::string path = asText(a[0]);
            // Kept non-const, unlike the values in the other cases, so that it can be moved into
            // the result instead of copied. The control already returns a variant, so no factory
            // is needed.
            Variant value = control.GetLocalStorageInfo(path);
            answer(result, std::move(value));
            break;
        }
        case method::GetPlaybackSiteInfo: {
            // Follows the same steps as GetLiveSiteInfo: resolve the targets, let the control fill
            // locals, then store. Keeping that order preserves the guarantee that a failed call
            // changes none of the caller's variants.
            Variant& siteNameOut = out(a[1]);
            std::string siteName;
            Variant& addressOut = out(a[2]);
            std::string address;
            Variant& portOut = out(a[3]);
            std::int16_t port = 0;
            Variant& siteCameraOut = out(a[4]);
            std::int16_t siteCamera = 0;
            Variant& cameraTitleOut = out(a[5]);
            std::string cameraTitle;
            Variant& siteIDOut = out(a[6]);
            std::string siteID;
            control.GetPlaybackSiteInfo(asI2(a[0]), &siteName, &address, &port, &siteCamera, &cameraTitle,
                                        &siteID);
            siteNameOut = Variant::str(siteName);
            addressOut = Variant::str(address);
            portOut = Variant::i2(port);
            siteCameraOut = Variant::i2(siteCamera);
            cameraTitleOut = Variant::str(cameraTitle);
            siteIDOut = Variant::str(siteID);
            break;
        }
        case method::ConnectSetup: {
            const std::string name = asText(a[0]);
            const std::string addr = asText(a[1]);
            const std::string user = asText(a[3]);
            const std::string passwd = asText(a[4]);
            const std::string siteID = asText(a[5]);
            // The numeric argument sits at position 2 between the texts, so the text indices skip
            // from 1 to 3.
            control.ConnectSetup(name, addr, asI2(a[2]), user, passwd, siteID);
            break;
        }
        case method::DisconnectSetup: {
            const auto value = control.DisconnectSetup(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case method::Upgrade: {
            const std::string filename = asText(a[0]);
            const std::string packageCode = asText(a[1]);
            // The two texts are converted first, then the number and the flag; the upgrade call is
            // entered only once the four values are ready.
            control.Upgrade(filename, packageCode, asI4(a[2]), asBool(a[3]));
            break;
        }
        case method::RequestStorageList: {
            control.RequestStorageList();
            break;
        }
        case method::RequestStorageChange: {
            const std::string id = asText(a[0]);
            control.RequestStorageChange(id);
            break;
        }
        case method::SetupExport: {
            const std::string filePath = asText(a[2]);
            control.SetupExport(asI2(a[0]), asBool(a[1]), filePath);
            break;
        }
        case method::SetupImport: {
            const std::string filePath = asText(a[2]);
            control.SetupImport(asI2(a[0]), asBool(a[1]), filePath);
            break;
        }
        // Each row of kMethods has a case above, so after the lookup in invoke this is reached
        // only if a new row has been added without one.
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

}  // namespace

// The span refers to the static table, so callers may keep it as long as they like. Rows come in
// table order.
std::span<const Member> properties() {
    return kProperties;
}

// Gives access to the parameter types as well, which invoke itself does not check; a caller can
// use them to prepare arguments before a call.
std::span<const Member> methods() {
    return kMethods;
}

// The only listing of events, since name lookup does not cover them.
std::span<const Member> events() {
    return kEvents;
}

// Ids are searched only within the table of the given kind, so the same number could be used in
// two tables without a clash. Returns null for an unknown id.
const Member* find(MemberKind kind, std::int32_t dispid) {
    switch (kind) {
        case MemberKind::Property:
            return findIn(kProperties, dispid);
        case MemberKind::Method:
            return findIn(kMethods, dispid);
        // Events take the default branch, so a kind other than Property and Method is looked up
        // among the events.
        default:
            return findIn(kEvents, dispid);
    }
}

// Resolves a name in any letter case to an id for a later invoke. Events are left out because they
// cannot be invoked: "CameraClicked" yields no id. The result does not say whether a property or a
// method was found; the caller states that through InvokeKind.
std::optional<std::int32_t> idOfName(std::string_view name) {
    // The two arrays have different sizes and hence different types, so both are wrapped in spans
    // to fit one list. Properties come first, so a property would win over a method of the same
    // name.
    for (std::span<const Member> members :
         {std::span<const Member>(kProperties), std::span<const Member>(kMethods)}) {
        for (const Member& member : members) {
            if (sameName(member.name, name)) {
                return member.dispid;
            }
        }
    }
    return std::nullopt;
}

// The single entry point for calls. Being noexcept, it would terminate the program if an exception
// escaped, so the whole body sits inside the try block. The checks run in a fixed order: unknown
// id, then argument count, then conversion. Init called without arguments gives BadParamCount, and
// with one argument that does not convert it gives TypeMismatch. The result is written only by
// gets and by methods that return a value.
HResult invoke(IVelmora& control, std::int32_t dispid, InvokeKind kind, std::span<const Variant> args,
               Variant* result) noexcept {
    try {
        // Gets and puts share the property table. A method id used with a property kind is looked
        // up there, so it is not found unless a property happens to have the same number.
        const Member* member =
            find(kind == InvokeKind::Method ? MemberKind::Method : MemberKind::Property, dispid);
        if (member == nullptr) {
            return HResult::MemberNotFound;
        }
        switch (kind) {
            case InvokeKind::PropertyGet:
                // A get takes no arguments, so an indexed read is refused before the control is
                // touched.
                return args.empty() ? getProperty(control, dispid, result) : HResult::BadParamCount;
            case InvokeKind::PropertyPut:
                // The size test also makes args[0] valid, as the conditional evaluates that
                // operand only when exactly one argument is present.
                return args.size() == 1 ? putProperty(control, dispid, args[0]) : HResult::BadParamCount;
            default:
                // This exact match is the precondition for the unchecked indexing in callMethod.
                // Optional trailing arguments do not exist: a caller has to pass an empty variant
                // for an object it wants to omit.
                if (args.size() != member->paramCount) {
                    return HResult::BadParamCount;
                }
                return callMethod(control, dispid, args, result);
        }
    } catch (const Mismatch&) {
        return HResult::TypeMismatch;
    } catch (...) {
        // Covers whatever the control or a conversion throws, including a failed allocation. The
        // details of the exception are dropped, and the caller learns only that one occurred.
        // Unlike after TypeMismatch, the control may have done part of its work by then.
        return HResult::Exception;
    }
}

}  // namespace velmora::dispatch
