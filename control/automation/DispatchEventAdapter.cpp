/*
 * Turns the typed event methods into calls of one function, onEvent. Each method passes its DISPID
 * and its arguments to fire, which wraps each argument as a Variant through the asArgument
 * overload for its C++ type and calls onEvent before it returns. The declared parameter types thus
 * decide the value types a generic host sees, and the order of arguments in the fire call decides
 * their index. Nothing is queued or stored here.
 */
#include "control/automation/DispatchEventAdapter.h"

#include "control/automation/DispatchIds.h"

namespace velmora {

namespace {

// Each event argument as the value a generic host reads. The events carry no double but their
// dates, so an OleDate is the only double here.
Variant asArgument(std::int16_t value) {
    // The overloads are chosen by the static type of the argument, so changing a parameter from
    // int16 to int32 changes what the host gets from I2 to I4.
    return Variant::i2(value);
}
Variant asArgument(std::int32_t value) {
    return Variant::i4(value);
}
Variant asArgument(std::uint32_t value) {
    // Kept apart from the signed overload so that a mask with its top bit set, such as 0x80000000,
    // stays 2147483648 and does not turn negative.
    return Variant::ui4(value);
}
Variant asArgument(bool value) {
    // An exact match for bool; without this overload a bool would be promoted to int and go out as
    // I4.
    return Variant::boolean(value);
}
Variant asArgument(OleDate value) {
    return Variant::date(value);
}
Variant asArgument(std::string_view value) {
    return Variant::str(value);
}
Variant asArgument(const Variant& value) {
    // Already a value, so it goes on with the type the event's sender gave it.
    return value;
}
Variant asArgument(RefCounted* object) {
    // Takes pointers to classes derived from RefCounted. Conversion to a base pointer ranks ahead
    // of conversion to bool; without this overload such a pointer would silently go out as a BOOL.
    return Variant::object(Ref<RefCounted>(object));
}

// Hands the event on with its arguments in the order the event declares them.
template <class... Args>
void fire(DispatchEventAdapter& adapter, std::int32_t dispid, const Args&... args) {
    // C++ has no arrays of length zero, so an event without arguments passes an empty span
    // instead.
    if constexpr (sizeof...(Args) == 0) {
        adapter.onEvent(dispid, {});
    } else {
        // A braced list is evaluated left to right, so index 0 is the first declared argument, not
        // the last as in the DISPPARAMS of IDispatch. CameraClicked(2, 10, 20) gives I2 2, I4 10,
        // I4 20.
        const Variant values[] = {asArgument(args)...};
        // The span views this local array, which is gone once fire returns.
        adapter.onEvent(dispid, values);
    }
}

}  // namespace

void DispatchEventAdapter::CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    // The four mouse events share one argument layout, so only the DISPID tells a sink which of
    // them came.
    fire(*this, dispatch::event::CameraClicked, camera, x, y);
}

void DispatchEventAdapter::CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(*this, dispatch::event::CameraDblClicked, camera, x, y);
}

void DispatchEventAdapter::CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(*this, dispatch::event::CameraRClicked, camera, x, y);
}

void DispatchEventAdapter::CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(*this, dispatch::event::CameraRDblClicked, camera, x, y);
}

void DispatchEventAdapter::CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) {
    // The previous camera goes first. Both arguments have the same type, so swapping them would
    // still compile.
    fire(*this, dispatch::event::CameraChanged, prevCamera, newCamera);
}

void DispatchEventAdapter::LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) {
    // Previous before new as in CameraChanged, but as I4 where the cameras are I2.
    fire(*this, dispatch::event::LayoutChanged, prevLayout, newLayout);
}

void DispatchEventAdapter::LiveConnected(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, std::uint32_t siteData,
                                         std::uint32_t siteCameraMask) {
    // The site events open with the same three texts at index 0 to 2: siteName, address, siteID.
    // What belongs to the single event starts at index 3, here two UI4 values.
    fire(*this, dispatch::event::LiveConnected, siteName, address, siteID, siteData, siteCameraMask);
}

void DispatchEventAdapter::LiveDisconnected(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::uint32_t siteData,
                                            std::int32_t reason, std::int32_t error) {
    // siteData stays at index 3 as in LiveConnected, and index 4 is now the I4 reason, not the UI4
    // camera mask.
    fire(*this, dispatch::event::LiveDisconnected, siteName, address, siteID, siteData, reason, error);
}

void DispatchEventAdapter::LiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, ComRemoteSystemInfo* info) {
    // info goes out as an object value at index 3, through the RefCounted overload.
    fire(*this, dispatch::event::LiveSystemInfoReceived, siteName, address, siteID, info);
}

void DispatchEventAdapter::LiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const Variant& infos) {
    // infos is already a Variant, so its inner layout is settled by whoever raises the event, not
    // here.
    fire(*this, dispatch::event::LiveCameraInfoReceived, siteName, address, siteID, infos);
}

void DispatchEventAdapter::LiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int16_t camera,
                                                   std::string_view title) {
    // The camera is an I2 at index 3; the later camera events of a site keep it there, with their
    // own value at index 4.
    fire(*this, dispatch::event::LiveCameraTitleReceived, siteName, address, siteID, camera, title);
}

void DispatchEventAdapter::LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t status) {
    fire(*this, dispatch::event::LiveCameraStatusReceived, siteName, address, siteID, camera, status);
}

void DispatchEventAdapter::LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t covertLevel) {
    // Same value types as LiveCameraStatusReceived, so a sink must go by the DISPID to tell a
    // covert level from a status.
    fire(*this, dispatch::event::LiveCameraCovertReceived, siteName, address, siteID, camera, covertLevel);
}

void DispatchEventAdapter::LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, std::int16_t camera,
                                                          bool available) {
    // available arrives at index 4 as a BOOL value, not as an integer.
    fire(*this, dispatch::event::LiveCameraPtzAvailableReceived, siteName, address, siteID, camera,
         available);
}

void DispatchEventAdapter::LiveCameraVoiceAvailableReceived(std::string_view siteName,
                                                            std::string_view address, std::string_view siteID,
                                                            std::int16_t camera, bool available) {
    fire(*this, dispatch::event::LiveCameraVoiceAvailableReceived, siteName, address, siteID, camera,
         available);
}

void DispatchEventAdapter::LiveVoiceTransmissionReady() {
    // No arguments, so onEvent gets an empty span and a sink must not read args[0].
    fire(*this, dispatch::event::LiveVoiceTransmissionReady);
}

void DispatchEventAdapter::LiveVoiceTransmissionStopped(std::int32_t reason) {
    // Carries no site texts: the reason is at index 0.
    fire(*this, dispatch::event::LiveVoiceTransmissionStopped, reason);
}

void DispatchEventAdapter::PlaybackConnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::uint32_t siteData,
                                             std::uint32_t siteCameraMask) {
    // Same layout as LiveConnected, under its own DISPID, so a sink can read both with the same
    // code.
    fire(*this, dispatch::event::PlaybackConnected, siteName, address, siteID, siteData, siteCameraMask);
}

void DispatchEventAdapter::PlaybackDisconnected(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, std::uint32_t siteData,
                                                std::int32_t reason, std::int32_t error) {
    // Six arguments laid out as in LiveDisconnected, with reason at index 4 and error at index 5.
    fire(*this, dispatch::event::PlaybackDisconnected, siteName, address, siteID, siteData, reason, error);
}

void DispatchEventAdapter::PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, ComRemoteSystemInfo* info) {
    // Has the layout of LiveSystemInfoReceived, the object again at index 3.
    fire(*this, dispatch::event::PlaybackSystemInfoReceived, siteName, address, siteID, info);
}

void DispatchEventAdapter::PlaybackRecordingCalendarReceived(std::string_view siteName,
                                                             std::string_view address,
                                                             std::string_view siteID, const Variant& dates) {
    fire(*this, dispatch::event::PlaybackRecordingCalendarReceived, siteName, address, siteID, dates);
}

void DispatchEventAdapter::PlaybackRecordingTimeSliceReceived(std::string_view siteName,
                                                              std::string_view address,
                                                              std::string_view siteID,
                                                              const Variant& timeSlices) {
    fire(*this, dispatch::event::PlaybackRecordingTimeSliceReceived, siteName, address, siteID, timeSlices);
}

void DispatchEventAdapter::PlaybackRecordingSectionListReceived(std::string_view siteName,
                                                                std::string_view address,
                                                                std::string_view siteID, OleDate from,
                                                                OleDate to, const Variant& sectionList) {
    // from and to go out as Date values at index 3 and 4, the list at index 5. Both dates have one
    // type, so the compiler would not notice them swapped.
    fire(*this, dispatch::event::PlaybackRecordingSectionListReceived, siteName, address, siteID, from, to,
         sectionList);
}

void DispatchEventAdapter::PlaybackTimeChanged(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, OleDate time) {
    // OleDate picks the Date overload, so a sink sees a Date and not a plain double.
    fire(*this, dispatch::event::PlaybackTimeChanged, siteName, address, siteID, time);
}

void DispatchEventAdapter::PlaybackPaused(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int32_t reason) {
    fire(*this, dispatch::event::PlaybackPaused, siteName, address, siteID, reason);
}

void DispatchEventAdapter::PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                         std::string_view siteID, const Variant& dates) {
    fire(*this, dispatch::event::PlaybackEventCalendarReceived, siteName, address, siteID, dates);
}

void DispatchEventAdapter::PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, bool hasPrevious, bool hasNext,
                                                     const Variant& events) {
    // Two flags of the same type sit side by side: hasPrevious at index 3, hasNext at index 4. The
    // list follows at index 5.
    fire(*this, dispatch::event::PlaybackEventListReceived, siteName, address, siteID, hasPrevious, hasNext,
         events);
}

void DispatchEventAdapter::PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, const Variant& dates) {
    fire(*this, dispatch::event::PlaybackTextInCalendarReceived, siteName, address, siteID, dates);
}

void DispatchEventAdapter::PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, bool hasPrevious, bool hasNext,
                                                      const Variant& events) {
    // Laid out as PlaybackEventListReceived, so the paging flags are at the same indexes.
    fire(*this, dispatch::event::PlaybackTextInListReceived, siteName, address, siteID, hasPrevious, hasNext,
         events);
}

void DispatchEventAdapter::PlaybackPlayStarted(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int32_t type,
                                               ImageStream* preview) {
    // preview is converted to a RefCounted pointer here, which needs the full definition of
    // ImageStream; with only a forward declaration it would convert to bool instead.
    fire(*this, dispatch::event::PlaybackPlayStarted, siteName, address, siteID, type, preview);
}

void DispatchEventAdapter::PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, std::int16_t camera,
                                                       std::string_view sentence) {
    // Camera at index 3 and text at index 4, as in LiveCameraTitleReceived.
    fire(*this, dispatch::event::PlaybackGPSSentenceReceived, siteName, address, siteID, camera, sentence);
}

void DispatchEventAdapter::PlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::int32_t percent) {
    // percent is passed on unchecked; no range is enforced here.
    fire(*this, dispatch::event::PlaybackBackupProgress, siteName, address, siteID, percent);
}

void DispatchEventAdapter::PlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int32_t result) {
    fire(*this, dispatch::event::PlaybackBackupCompleted, siteName, address, siteID, result);
}

void DispatchEventAdapter::PlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::string_view text,
                                                  bool transactionStart, bool transactionEnd) {
    // The text is at index 3, with the start flag before the end flag at index 4 and 5.
    fire(*this, dispatch::event::PlaybackTextInReceived, siteName, address, siteID, text, transactionStart,
         transactionEnd);
}

void DispatchEventAdapter::PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) {
    // Unlike LiveCameraTitleReceived it names no site, so the camera is at index 0 and the title
    // at index 1.
    fire(*this, dispatch::event::PlaybackCameraTitleChanged, camera, title);
}

void DispatchEventAdapter::SetupConnected(std::string_view siteName, std::string_view address,
                                          std::string_view siteID) {
    fire(*this, dispatch::event::SetupConnected, siteName, address, siteID);
}

void DispatchEventAdapter::SetupDisconnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int32_t reason,
                                             std::int32_t error) {
    // Setup events carry no siteData, so reason is at index 3 and error at index 4, one lower than
    // in the live and playback disconnects.
    fire(*this, dispatch::event::SetupDisconnected, siteName, address, siteID, reason, error);
}

void DispatchEventAdapter::UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                                bool littleEndian) {
    // Upgrade events have no site texts; the text at index 0 is the package code.
    fire(*this, dispatch::event::UpgradeReadyReceived, packageCode, packageInfoLength, littleEndian);
}

void DispatchEventAdapter::UpgradeCompleted() {
    fire(*this, dispatch::event::UpgradeCompleted);
}

void DispatchEventAdapter::UpgradeFailed(std::int32_t reason, std::int32_t error) {
    // reason before error, as in the disconnect events, but starting at index 0.
    fire(*this, dispatch::event::UpgradeFailed, reason, error);
}

void DispatchEventAdapter::PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, const Variant& storages) {
    // The list is passed through as the Variant it came in, at index 3.
    fire(*this, dispatch::event::PlaybackStorageListReceived, siteName, address, siteID, storages);
}

void DispatchEventAdapter::PlaybackStorageChanged() {
    // Says only that something changed; there is no site or list among its arguments.
    fire(*this, dispatch::event::PlaybackStorageChanged);
}

void DispatchEventAdapter::ExportReceived(std::int16_t handle, std::int32_t fileType) {
    // The handle is an I2 and the file type an I4, so a sink that checks value types must expect
    // two different ones.
    fire(*this, dispatch::event::ExportReceived, handle, fileType);
}

void DispatchEventAdapter::ImportReceived(std::int16_t handle) {
    fire(*this, dispatch::event::ImportReceived, handle);
}

}  // namespace velmora
