#include "control/automation/DispatchTable.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "control/Velmora.h"
#include "control/automation/Coerce.h"

namespace velmora::dispatch {

namespace {

using P = ParamType;

constexpr Member kProperties[] = {
    {0x1, "LanguageID", MemberKind::Property, {}, 0, P::UI4},
    {0x2, "DateFormat", MemberKind::Property, {}, 0, P::I4},
    {0x3, "TimeFormat", MemberKind::Property, {}, 0, P::I4},
    {0x4, "AlphaBlending", MemberKind::Property, {}, 0, P::I2},
    {0x5, "MaxCameraCount", MemberKind::Property, {}, 0, P::I2},
    {0x6, "Camera", MemberKind::Property, {}, 0, P::I2},
    {0x7, "Layout", MemberKind::Property, {}, 0, P::I4},
    {0x8, "BackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {0x9, "CovertedBackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {0xa, "VideoLossBackgroundColor", MemberKind::Property, {}, 0, P::UI4},
    {0xb, "TextColor", MemberKind::Property, {}, 0, P::UI4},
    {0xc, "BorderColor", MemberKind::Property, {}, 0, P::UI4},
    {0xd, "MarkedBorderColor", MemberKind::Property, {}, 0, P::UI4},
    {0xe, "DraggingBorderColor", MemberKind::Property, {}, 0, P::UI4},
    {0x10, "AudioVolume", MemberKind::Property, {}, 0, P::I2},
    {0x11, "AudioMuted", MemberKind::Property, {}, 0, P::Bool},
    {0x12, "VoiceTransmission", MemberKind::Property, {}, 0, P::Bool},
    {0x13, "AspectRatio", MemberKind::Property, {}, 0, P::Bool},
    {0x14, "MessageVisible", MemberKind::Property, {}, 0, P::Bool},
    {0x15, "Reconnectable", MemberKind::Property, {}, 0, P::Bool},
    {0x16, "DragDroppable", MemberKind::Property, {}, 0, P::Bool},
};

constexpr Member kMethods[] = {
    {0x100, "Init", MemberKind::Method, {P::I2}, 1, P::Bool},
    {0x101, "Cleanup", MemberKind::Method, {}, 0, P::None},
    {0x102, "Version", MemberKind::Method, {}, 0, P::Str},
    {0x103, "Visible", MemberKind::Method, {}, 0, P::Bool},
    {0x104, "Connecting", MemberKind::Method, {P::I2}, 1, P::Bool},
    {0x105, "Connected", MemberKind::Method, {P::I2}, 1, P::Bool},
    {0x106, "ConnectingAny", MemberKind::Method, {}, 0, P::Bool},
    {0x107, "ConnectedAny", MemberKind::Method, {}, 0, P::Bool},
    {0x108, "WindowMovingSizing", MemberKind::Method, {P::Bool}, 1, P::None},
    {0x109, "WindowPosChanged", MemberKind::Method, {}, 0, P::None},
    {0x10a, "ShowMessage", MemberKind::Method, {P::Str, P::UI4}, 2, P::None},
    {0x10b, "HideMessage", MemberKind::Method, {}, 0, P::None},
    {0x10c, "ShowLoading", MemberKind::Method, {P::Str}, 1, P::None},
    {0x10d, "HideLoading", MemberKind::Method, {}, 0, P::None},
    {0x10e, "ShowSignBoard", MemberKind::Method, {P::Str, P::UI4}, 2, P::None},
    {0x10f, "HideSignBoard", MemberKind::Method, {}, 0, P::None},
    {0x110, "FullScreen", MemberKind::Method, {}, 0, P::None},
    {0x111, "SiteDragging", MemberKind::Method, {P::I4, P::I4}, 2, P::None},
    {0x112, "CameraDragging", MemberKind::Method, {P::I4, P::I4}, 2, P::I2},
    {0x113, "DragStopped", MemberKind::Method, {P::Bool, P::I4, P::I4}, 3, P::I2},
    {0x114, "GetScreenshot", MemberKind::Method, {P::DispatchRef}, 1, P::None},
    {0x115, "UploadBps", MemberKind::Method, {}, 0, P::R8},
    {0x116, "DownloadBps", MemberKind::Method, {}, 0, P::R8},
    {0x117, "ShowPlaybackSignBoard", MemberKind::Method, {P::I2, P::UI4}, 2, P::None},
    {0x118, "HidePlaybackSignBoard", MemberKind::Method, {}, 0, P::None},
    {0x120, "InitLiveCamera", MemberKind::Method, {}, 0, P::None},
    {0x121,
     "SetLiveCamera",
     MemberKind::Method,
     {P::I2, P::Str, P::Str, P::I2, P::Str, P::Str, P::I2, P::Str, P::UI4},
     9,
     P::None},
    {0x122, "ConnectLive", MemberKind::Method, {}, 0, P::None},
    {0x123, "LiveCameraDragDropped", MemberKind::Method, {P::Dispatch, P::Dispatch}, 2, P::None},
    {0x124, "DisconnectLive", MemberKind::Method, {P::I2, P::Bool, P::UI4}, 3, P::Bool},
    {0x125, "DisconnectLiveAll", MemberKind::Method, {P::Bool, P::UI4}, 2, P::Bool},
    {0x126, "PtzAvailable", MemberKind::Method, {P::I2}, 1, P::Bool},
    {0x127, "VoiceAvailable", MemberKind::Method, {P::I2}, 1, P::Bool},
    {0x128, "SendPtzCommand", MemberKind::Method, {P::I2, P::I4, P::I4}, 3, P::None},
    {0x129, "SendPtzPresetCommand", MemberKind::Method, {P::I2, P::I4, P::I2, P::Str}, 4, P::None},
    {0x12a, "SendAlarmCommand", MemberKind::Method, {P::I2, P::I2, P::Bool}, 3, P::None},
    {0x12b, "SendAlarmResetCommand", MemberKind::Method, {P::I2}, 1, P::None},
    {0x12c,
     "GetLiveSiteInfo",
     MemberKind::Method,
     {P::I2, P::StrRef, P::StrRef, P::I2Ref, P::I2Ref, P::StrRef, P::StrRef},
     7,
     P::None},
    {0x12d, "GetLivePtzPresetLabels", MemberKind::Method, {P::I2, P::VariantRef}, 2, P::None},
    {0x12e, "GetLiveDvrStatus", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {0x12f, "GetScreenshotEx", MemberKind::Method, {P::DispatchRef, P::StrRef}, 2, P::Bool},
    {0x200, "InitPlaybackCamera", MemberKind::Method, {}, 0, P::None},
    {0x201,
     "SetPlaybackCamera",
     MemberKind::Method,
     {P::I2, P::Str, P::Str, P::I2, P::Str, P::Str, P::I2, P::Str, P::UI4},
     9,
     P::None},
    {0x202, "ConnectPlayback", MemberKind::Method, {}, 0, P::None},
    {0x203, "DisconnectPlayback", MemberKind::Method, {P::I2, P::Bool, P::UI4}, 3, P::Bool},
    {0x204, "DisconnectPlaybackAll", MemberKind::Method, {P::Bool, P::UI4}, 2, P::Bool},
    {0x205, "RequestRecordingCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {0x206, "RequestRecordingTimeSlice", MemberKind::Method, {P::I2, P::Date, P::Date}, 3, P::None},
    {0x207, "Play", MemberKind::Method, {P::I2, P::I4, P::Date, P::Date, P::I4, P::I4}, 6, P::None},
    {0x208, "Pause", MemberKind::Method, {P::I2}, 1, P::None},
    {0x209, "RequestRecordingSectionList", MemberKind::Method, {P::I2, P::Date, P::Date}, 3, P::None},
    {0x20a, "RequestEventCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {0x20b,
     "RequestEventList",
     MemberKind::Method,
     {P::I2, P::Date, P::Date, P::UI4, P::UI4, P::UI4},
     6,
     P::None},
    {0x20c, "RequestEventListContinue", MemberKind::Method, {P::I2, P::UI4, P::Bool}, 3, P::None},
    {0x20d, "JumpToEvent", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {0x20e, "RequestTextInCalendar", MemberKind::Method, {P::I2}, 1, P::None},
    {0x20f,
     "RequestTextInList",
     MemberKind::Method,
     {P::I2, P::Date, P::Date, P::Bool, P::Variant, P::UI4},
     6,
     P::None},
    {0x210, "RequestTextInListContinue", MemberKind::Method, {P::I2, P::UI4, P::Bool}, 3, P::None},
    {0x211, "JumpToTextIn", MemberKind::Method, {P::I2, P::Dispatch}, 2, P::None},
    {0x212,
     "StartBackup",
     MemberKind::Method,
     {P::I4, P::Str, P::Date, P::Date, P::UI4, P::Bool},
     6,
     P::None},
    {0x213, "CancelBackup", MemberKind::Method, {}, 0, P::None},
    {0x214, "GetLocalStorageInfo", MemberKind::Method, {P::Str}, 1, P::Variant},
    {0x220,
     "GetPlaybackSiteInfo",
     MemberKind::Method,
     {P::I2, P::StrRef, P::StrRef, P::I2Ref, P::I2Ref, P::StrRef, P::StrRef},
     7,
     P::None},
    {0x300, "ConnectSetup", MemberKind::Method, {P::Str, P::Str, P::I2, P::Str, P::Str, P::Str}, 6, P::None},
    {0x301, "DisconnectSetup", MemberKind::Method, {P::Bool, P::UI4}, 2, P::Bool},
    {0x302, "Upgrade", MemberKind::Method, {P::Str, P::Str, P::I4, P::Bool}, 4, P::None},
    {0x303, "RequestStorageList", MemberKind::Method, {}, 0, P::None},
    {0x304, "RequestStorageChange", MemberKind::Method, {P::Str}, 1, P::None},
    {0x305, "SetupExport", MemberKind::Method, {P::I2, P::Bool, P::Str}, 3, P::None},
    {0x306, "SetupImport", MemberKind::Method, {P::I2, P::Bool, P::Str}, 3, P::None},
};

constexpr Member kEvents[] = {
    {0x1, "CameraClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {0x2, "CameraDblClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {0x3, "CameraRClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {0x4, "CameraRDblClicked", MemberKind::Event, {P::I2, P::I4, P::I4}, 3, P::None},
    {0x5, "CameraChanged", MemberKind::Event, {P::I2, P::I2}, 2, P::None},
    {0x6, "LayoutChanged", MemberKind::Event, {P::I4, P::I4}, 2, P::None},
    {0x10, "LiveConnected", MemberKind::Event, {P::Str, P::Str, P::Str, P::UI4, P::UI4}, 5, P::None},
    {0x11, "LiveDisconnected", MemberKind::Event, {P::Str, P::Str, P::Str, P::UI4, P::I4, P::I4}, 6, P::None},
    {0x12, "LiveSystemInfoReceived", MemberKind::Event, {P::Str, P::Str, P::Str, P::Dispatch}, 4, P::None},
    {0x13, "LiveCameraInfoReceived", MemberKind::Event, {P::Str, P::Str, P::Str, P::Variant}, 4, P::None},
    {0x14, "LiveCameraTitleReceived", MemberKind::Event, {P::Str, P::Str, P::Str, P::I2, P::Str}, 5, P::None},
    {0x15, "LiveCameraStatusReceived", MemberKind::Event, {P::Str, P::Str, P::Str, P::I2, P::I4}, 5, P::None},
    {0x16, "LiveCameraCovertReceived", MemberKind::Event, {P::Str, P::Str, P::Str, P::I2, P::I4}, 5, P::None},
    {0x17,
     "LiveCameraPtzAvailableReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Bool},
     5,
     P::None},
    {0x18,
     "LiveCameraVoiceAvailableReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Bool},
     5,
     P::None},
    {0x19, "LiveVoiceTransmissionReady", MemberKind::Event, {}, 0, P::None},
    {0x1a, "LiveVoiceTransmissionStopped", MemberKind::Event, {P::I4}, 1, P::None},
    {0x100, "PlaybackConnected", MemberKind::Event, {P::Str, P::Str, P::Str, P::UI4, P::UI4}, 5, P::None},
    {0x101,
     "PlaybackDisconnected",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::UI4, P::I4, P::I4},
     6,
     P::None},
    {0x102,
     "PlaybackSystemInfoReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Dispatch},
     4,
     P::None},
    {0x103,
     "PlaybackRecordingCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {0x104,
     "PlaybackRecordingTimeSliceReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {0x105,
     "PlaybackRecordingSectionListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Date, P::Date, P::Variant},
     6,
     P::None},
    {0x106, "PlaybackTimeChanged", MemberKind::Event, {P::Str, P::Str, P::Str, P::Date}, 4, P::None},
    {0x107, "PlaybackPaused", MemberKind::Event, {P::Str, P::Str, P::Str, P::I4}, 4, P::None},
    {0x108,
     "PlaybackEventCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {0x109,
     "PlaybackEventListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Bool, P::Bool, P::Variant},
     6,
     P::None},
    {0x10a,
     "PlaybackTextInCalendarReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {0x10b,
     "PlaybackTextInListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Bool, P::Bool, P::Variant},
     6,
     P::None},
    {0x10c,
     "PlaybackPlayStarted",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I4, P::Dispatch},
     5,
     P::None},
    {0x10d,
     "PlaybackGPSSentenceReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::I2, P::Str},
     5,
     P::None},
    {0x10e, "PlaybackBackupProgress", MemberKind::Event, {P::Str, P::Str, P::Str, P::I4}, 4, P::None},
    {0x10f, "PlaybackBackupCompleted", MemberKind::Event, {P::Str, P::Str, P::Str, P::I4}, 4, P::None},
    {0x110,
     "PlaybackTextInReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Str, P::Bool, P::Bool},
     6,
     P::None},
    {0x111, "PlaybackCameraTitleChanged", MemberKind::Event, {P::I2, P::Str}, 2, P::None},
    {0x300, "SetupConnected", MemberKind::Event, {P::Str, P::Str, P::Str}, 3, P::None},
    {0x301, "SetupDisconnected", MemberKind::Event, {P::Str, P::Str, P::Str, P::I4, P::I4}, 5, P::None},
    {0x302, "UpgradeReadyReceived", MemberKind::Event, {P::Str, P::I4, P::Bool}, 3, P::None},
    {0x303, "UpgradeCompleted", MemberKind::Event, {}, 0, P::None},
    {0x304, "UpgradeFailed", MemberKind::Event, {P::I4, P::I4}, 2, P::None},
    {0x305,
     "PlaybackStorageListReceived",
     MemberKind::Event,
     {P::Str, P::Str, P::Str, P::Variant},
     4,
     P::None},
    {0x306, "PlaybackStorageChanged", MemberKind::Event, {}, 0, P::None},
    {0x307, "ExportReceived", MemberKind::Event, {P::I2, P::I4}, 2, P::None},
    {0x308, "ImportReceived", MemberKind::Event, {P::I2}, 1, P::None},
};

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

const Member* findIn(std::span<const Member> members, std::int32_t dispid) {
    const auto found = std::ranges::find(members, dispid, &Member::dispid);
    return found != members.end() ? &*found : nullptr;
}

// An argument that does not convert ends the call with TypeMismatch.
struct Mismatch {};

template <class T>
T need(std::optional<T> value) {
    if (!value) {
        throw Mismatch();
    }
    return *value;
}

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
std::string asText(const Variant& v) {
    return need(coerce::toText(v));
}

// A data object of the class the member expects; null stays null, any other object mismatches.
template <class T>
T* object(const Variant& v) {
    if (v.isEmpty()) {
        return nullptr;
    }
    if (v.type() != VarType::Object) {
        throw Mismatch();
    }
    if (v.objectPointer() == nullptr) {
        return nullptr;
    }
    auto* typed = dynamic_cast<T*>(v.objectPointer());
    if (typed == nullptr) {
        throw Mismatch();
    }
    return typed;
}

Variant& out(const Variant& v) {
    Variant* target = v.target();
    if (v.type() != VarType::ByRef || target == nullptr) {
        throw Mismatch();
    }
    return *target;
}

void answer(Variant* result, Variant value) {
    if (result != nullptr) {
        *result = std::move(value);
    }
}

HResult getProperty(IVelmora& control, std::int32_t dispid, Variant* result) {
    switch (dispid) {
        case 0x1:
            answer(result, Variant::ui4(control.LanguageID()));
            break;
        case 0x2:
            answer(result, Variant::i4(control.DateFormat()));
            break;
        case 0x3:
            answer(result, Variant::i4(control.TimeFormat()));
            break;
        case 0x4:
            answer(result, Variant::i2(control.AlphaBlending()));
            break;
        case 0x5:
            answer(result, Variant::i2(control.MaxCameraCount()));
            break;
        case 0x6:
            answer(result, Variant::i2(control.Camera()));
            break;
        case 0x7:
            answer(result, Variant::i4(control.Layout()));
            break;
        case 0x8:
            answer(result, Variant::ui4(control.BackgroundColor()));
            break;
        case 0x9:
            answer(result, Variant::ui4(control.CovertedBackgroundColor()));
            break;
        case 0xa:
            answer(result, Variant::ui4(control.VideoLossBackgroundColor()));
            break;
        case 0xb:
            answer(result, Variant::ui4(control.TextColor()));
            break;
        case 0xc:
            answer(result, Variant::ui4(control.BorderColor()));
            break;
        case 0xd:
            answer(result, Variant::ui4(control.MarkedBorderColor()));
            break;
        case 0xe:
            answer(result, Variant::ui4(control.DraggingBorderColor()));
            break;
        case 0x10:
            answer(result, Variant::i2(control.AudioVolume()));
            break;
        case 0x11:
            answer(result, Variant::boolean(control.AudioMuted()));
            break;
        case 0x12:
            answer(result, Variant::boolean(control.VoiceTransmission()));
            break;
        case 0x13:
            answer(result, Variant::boolean(control.AspectRatio()));
            break;
        case 0x14:
            answer(result, Variant::boolean(control.MessageVisible()));
            break;
        case 0x15:
            answer(result, Variant::boolean(control.Reconnectable()));
            break;
        case 0x16:
            answer(result, Variant::boolean(control.DragDroppable()));
            break;
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

HResult putProperty(IVelmora& control, std::int32_t dispid, const Variant& value) {
    switch (dispid) {
        case 0x1:
            control.setLanguageID(asUI4(value));
            break;
        case 0x2:
            control.setDateFormat(asI4(value));
            break;
        case 0x3:
            control.setTimeFormat(asI4(value));
            break;
        case 0x4:
            control.setAlphaBlending(asI2(value));
            break;
        case 0x5:
            control.setMaxCameraCount(asI2(value));
            break;
        case 0x6:
            control.setCamera(asI2(value));
            break;
        case 0x7:
            control.setLayout(asI4(value));
            break;
        case 0x8:
            control.setBackgroundColor(asUI4(value));
            break;
        case 0x9:
            control.setCovertedBackgroundColor(asUI4(value));
            break;
        case 0xa:
            control.setVideoLossBackgroundColor(asUI4(value));
            break;
        case 0xb:
            control.setTextColor(asUI4(value));
            break;
        case 0xc:
            control.setBorderColor(asUI4(value));
            break;
        case 0xd:
            control.setMarkedBorderColor(asUI4(value));
            break;
        case 0xe:
            control.setDraggingBorderColor(asUI4(value));
            break;
        case 0x10:
            control.setAudioVolume(asI2(value));
            break;
        case 0x11:
            control.setAudioMuted(asBool(value));
            break;
        case 0x12:
            control.setVoiceTransmission(asBool(value));
            break;
        case 0x13:
            control.setAspectRatio(asBool(value));
            break;
        case 0x14:
            control.setMessageVisible(asBool(value));
            break;
        case 0x15:
            control.setReconnectable(asBool(value));
            break;
        case 0x16:
            control.setDragDroppable(asBool(value));
            break;
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

HResult callMethod(IVelmora& control, std::int32_t dispid, std::span<const Variant> a, Variant* result) {
    switch (dispid) {
        case 0x100: {
            const auto value = control.Init(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x101: {
            control.Cleanup();
            break;
        }
        case 0x102: {
            const auto value = control.Version();
            answer(result, Variant::str(value));
            break;
        }
        case 0x103: {
            const auto value = control.Visible();
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x104: {
            const auto value = control.Connecting(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x105: {
            const auto value = control.Connected(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x106: {
            const auto value = control.ConnectingAny();
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x107: {
            const auto value = control.ConnectedAny();
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x108: {
            control.WindowMovingSizing(asBool(a[0]));
            break;
        }
        case 0x109: {
            control.WindowPosChanged();
            break;
        }
        case 0x10a: {
            const std::string text = asText(a[0]);
            control.ShowMessage(text, asUI4(a[1]));
            break;
        }
        case 0x10b: {
            control.HideMessage();
            break;
        }
        case 0x10c: {
            const std::string text = asText(a[0]);
            control.ShowLoading(text);
            break;
        }
        case 0x10d: {
            control.HideLoading();
            break;
        }
        case 0x10e: {
            const std::string text = asText(a[0]);
            control.ShowSignBoard(text, asUI4(a[1]));
            break;
        }
        case 0x10f: {
            control.HideSignBoard();
            break;
        }
        case 0x110: {
            control.FullScreen();
            break;
        }
        case 0x111: {
            control.SiteDragging(asI4(a[0]), asI4(a[1]));
            break;
        }
        case 0x112: {
            const auto value = control.CameraDragging(asI4(a[0]), asI4(a[1]));
            answer(result, Variant::i2(value));
            break;
        }
        case 0x113: {
            const auto value = control.DragStopped(asBool(a[0]), asI4(a[1]), asI4(a[2]));
            answer(result, Variant::i2(value));
            break;
        }
        case 0x114: {
            Variant& streamOut = out(a[0]);
            Ref<ImageStream> stream;
            control.GetScreenshot(&stream);
            streamOut = Variant::object(stream);
            break;
        }
        case 0x115: {
            const auto value = control.UploadBps();
            answer(result, Variant::r8(value));
            break;
        }
        case 0x116: {
            const auto value = control.DownloadBps();
            answer(result, Variant::r8(value));
            break;
        }
        case 0x117: {
            control.ShowPlaybackSignBoard(asI2(a[0]), asUI4(a[1]));
            break;
        }
        case 0x118: {
            control.HidePlaybackSignBoard();
            break;
        }
        case 0x120: {
            control.InitLiveCamera();
            break;
        }
        case 0x121: {
            const std::string name = asText(a[1]);
            const std::string addr = asText(a[2]);
            const std::string user = asText(a[4]);
            const std::string passwd = asText(a[5]);
            const std::string siteID = asText(a[7]);
            control.SetLiveCamera(asI2(a[0]), name, addr, asI2(a[3]), user, passwd, asI2(a[6]), siteID,
                                  asUI4(a[8]));
            break;
        }
        case 0x122: {
            control.ConnectLive();
            break;
        }
        case 0x123: {
            control.LiveCameraDragDropped(object<ComConnectionInfo>(a[0]), object<ComCameraInfo>(a[1]));
            break;
        }
        case 0x124: {
            const auto value = control.DisconnectLive(asI2(a[0]), asBool(a[1]), asUI4(a[2]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x125: {
            const auto value = control.DisconnectLiveAll(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x126: {
            const auto value = control.PtzAvailable(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x127: {
            const auto value = control.VoiceAvailable(asI2(a[0]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x128: {
            control.SendPtzCommand(asI2(a[0]), asI4(a[1]), asI4(a[2]));
            break;
        }
        case 0x129: {
            const std::string label = asText(a[3]);
            control.SendPtzPresetCommand(asI2(a[0]), asI4(a[1]), asI2(a[2]), label);
            break;
        }
        case 0x12a: {
            control.SendAlarmCommand(asI2(a[0]), asI2(a[1]), asBool(a[2]));
            break;
        }
        case 0x12b: {
            control.SendAlarmResetCommand(asI2(a[0]));
            break;
        }
        case 0x12c: {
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
            control.GetLiveSiteInfo(asI2(a[0]), &siteName, &address, &port, &siteCamera, &cameraTitle,
                                    &siteID);
            siteNameOut = Variant::str(siteName);
            addressOut = Variant::str(address);
            portOut = Variant::i2(port);
            siteCameraOut = Variant::i2(siteCamera);
            cameraTitleOut = Variant::str(cameraTitle);
            siteIDOut = Variant::str(siteID);
            break;
        }
        case 0x12d: {
            control.GetLivePtzPresetLabels(asI2(a[0]), &out(a[1]));
            break;
        }
        case 0x12e: {
            control.GetLiveDvrStatus(asI2(a[0]), object<ComDvrStatus>(a[1]));
            break;
        }
        case 0x12f: {
            Variant& streamOut = out(a[0]);
            Ref<ImageStream> stream;
            Variant& errorOut = out(a[1]);
            std::string error;
            const auto value = control.GetScreenshotEx(&stream, &error);
            streamOut = Variant::object(stream);
            errorOut = Variant::str(error);
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x200: {
            control.InitPlaybackCamera();
            break;
        }
        case 0x201: {
            const std::string name = asText(a[1]);
            const std::string addr = asText(a[2]);
            const std::string user = asText(a[4]);
            const std::string passwd = asText(a[5]);
            const std::string siteID = asText(a[7]);
            control.SetPlaybackCamera(asI2(a[0]), name, addr, asI2(a[3]), user, passwd, asI2(a[6]), siteID,
                                      asUI4(a[8]));
            break;
        }
        case 0x202: {
            control.ConnectPlayback();
            break;
        }
        case 0x203: {
            const auto value = control.DisconnectPlayback(asI2(a[0]), asBool(a[1]), asUI4(a[2]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x204: {
            const auto value = control.DisconnectPlaybackAll(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x205: {
            control.RequestRecordingCalendar(asI2(a[0]));
            break;
        }
        case 0x206: {
            control.RequestRecordingTimeSlice(asI2(a[0]), asDate(a[1]), asDate(a[2]));
            break;
        }
        case 0x207: {
            control.Play(asI2(a[0]), asI4(a[1]), asDate(a[2]), asDate(a[3]), asI4(a[4]), asI4(a[5]));
            break;
        }
        case 0x208: {
            control.Pause(asI2(a[0]));
            break;
        }
        case 0x209: {
            control.RequestRecordingSectionList(asI2(a[0]), asDate(a[1]), asDate(a[2]));
            break;
        }
        case 0x20a: {
            control.RequestEventCalendar(asI2(a[0]));
            break;
        }
        case 0x20b: {
            control.RequestEventList(asI2(a[0]), asDate(a[1]), asDate(a[2]), asUI4(a[3]), asUI4(a[4]),
                                     asUI4(a[5]));
            break;
        }
        case 0x20c: {
            control.RequestEventListContinue(asI2(a[0]), asUI4(a[1]), asBool(a[2]));
            break;
        }
        case 0x20d: {
            control.JumpToEvent(asI2(a[0]), object<ComEventInfo>(a[1]));
            break;
        }
        case 0x20e: {
            control.RequestTextInCalendar(asI2(a[0]));
            break;
        }
        case 0x20f: {
            control.RequestTextInList(asI2(a[0]), asDate(a[1]), asDate(a[2]), asBool(a[3]), a[4],
                                      asUI4(a[5]));
            break;
        }
        case 0x210: {
            control.RequestTextInListContinue(asI2(a[0]), asUI4(a[1]), asBool(a[2]));
            break;
        }
        case 0x211: {
            control.JumpToTextIn(asI2(a[0]), object<ComTextInInfo>(a[1]));
            break;
        }
        case 0x212: {
            const std::string filename = asText(a[1]);
            control.StartBackup(asI4(a[0]), filename, asDate(a[2]), asDate(a[3]), asUI4(a[4]), asBool(a[5]));
            break;
        }
        case 0x213: {
            control.CancelBackup();
            break;
        }
        case 0x214: {
            const std::string path = asText(a[0]);
            Variant value = control.GetLocalStorageInfo(path);
            answer(result, std::move(value));
            break;
        }
        case 0x220: {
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
        case 0x300: {
            const std::string name = asText(a[0]);
            const std::string addr = asText(a[1]);
            const std::string user = asText(a[3]);
            const std::string passwd = asText(a[4]);
            const std::string siteID = asText(a[5]);
            control.ConnectSetup(name, addr, asI2(a[2]), user, passwd, siteID);
            break;
        }
        case 0x301: {
            const auto value = control.DisconnectSetup(asBool(a[0]), asUI4(a[1]));
            answer(result, Variant::boolean(value));
            break;
        }
        case 0x302: {
            const std::string filename = asText(a[0]);
            const std::string packageCode = asText(a[1]);
            control.Upgrade(filename, packageCode, asI4(a[2]), asBool(a[3]));
            break;
        }
        case 0x303: {
            control.RequestStorageList();
            break;
        }
        case 0x304: {
            const std::string id = asText(a[0]);
            control.RequestStorageChange(id);
            break;
        }
        case 0x305: {
            const std::string filePath = asText(a[2]);
            control.SetupExport(asI2(a[0]), asBool(a[1]), filePath);
            break;
        }
        case 0x306: {
            const std::string filePath = asText(a[2]);
            control.SetupImport(asI2(a[0]), asBool(a[1]), filePath);
            break;
        }
        default:
            return HResult::MemberNotFound;
    }
    return HResult::Ok;
}

}  // namespace

std::span<const Member> properties() {
    return kProperties;
}

std::span<const Member> methods() {
    return kMethods;
}

std::span<const Member> events() {
    return kEvents;
}

const Member* find(MemberKind kind, std::int32_t dispid) {
    switch (kind) {
        case MemberKind::Property:
            return findIn(kProperties, dispid);
        case MemberKind::Method:
            return findIn(kMethods, dispid);
        default:
            return findIn(kEvents, dispid);
    }
}

std::optional<std::int32_t> idOfName(std::string_view name) {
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

HResult invoke(IVelmora& control, std::int32_t dispid, InvokeKind kind, std::span<const Variant> args,
               Variant* result) noexcept {
    try {
        const Member* member =
            find(kind == InvokeKind::Method ? MemberKind::Method : MemberKind::Property, dispid);
        if (member == nullptr) {
            return HResult::MemberNotFound;
        }
        switch (kind) {
            case InvokeKind::PropertyGet:
                return args.empty() ? getProperty(control, dispid, result) : HResult::BadParamCount;
            case InvokeKind::PropertyPut:
                return args.size() == 1 ? putProperty(control, dispid, args[0]) : HResult::BadParamCount;
            default:
                if (args.size() != member->paramCount) {
                    return HResult::BadParamCount;
                }
                return callMethod(control, dispid, args, result);
        }
    } catch (const Mismatch&) {
        return HResult::TypeMismatch;
    } catch (...) {
        return HResult::Exception;
    }
}

}  // namespace velmora::dispatch
