#include "control/automation/DispatchEventAdapter.h"

#include "control/automation/DispatchIds.h"

namespace velmora {

void DispatchEventAdapter::CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(dispatch::event::CameraClicked, args);
}

void DispatchEventAdapter::CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(dispatch::event::CameraDblClicked, args);
}

void DispatchEventAdapter::CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(dispatch::event::CameraRClicked, args);
}

void DispatchEventAdapter::CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(dispatch::event::CameraRDblClicked, args);
}

void DispatchEventAdapter::CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) {
    const Variant args[] = {Variant::i2(prevCamera), Variant::i2(newCamera)};
    onEvent(dispatch::event::CameraChanged, args);
}

void DispatchEventAdapter::LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) {
    const Variant args[] = {Variant::i4(prevLayout), Variant::i4(newLayout)};
    onEvent(dispatch::event::LayoutChanged, args);
}

void DispatchEventAdapter::LiveConnected(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, std::uint32_t siteData,
                                         std::uint32_t siteCameraMask) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::ui4(siteCameraMask)};
    onEvent(dispatch::event::LiveConnected, args);
}

void DispatchEventAdapter::LiveDisconnected(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::uint32_t siteData,
                                            std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::i4(reason),   Variant::i4(error)};
    onEvent(dispatch::event::LiveDisconnected, args);
}

void DispatchEventAdapter::LiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, ComRemoteSystemInfo* info) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::object(Ref<RefCounted>(info))};
    onEvent(dispatch::event::LiveSystemInfoReceived, args);
}

void DispatchEventAdapter::LiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const Variant& infos) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), infos};
    onEvent(dispatch::event::LiveCameraInfoReceived, args);
}

void DispatchEventAdapter::LiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int16_t camera,
                                                   std::string_view title) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::str(title)};
    onEvent(dispatch::event::LiveCameraTitleReceived, args);
}

void DispatchEventAdapter::LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t status) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::i4(status)};
    onEvent(dispatch::event::LiveCameraStatusReceived, args);
}

void DispatchEventAdapter::LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t covertLevel) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::i4(covertLevel)};
    onEvent(dispatch::event::LiveCameraCovertReceived, args);
}

void DispatchEventAdapter::LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, std::int16_t camera,
                                                          bool available) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::boolean(available)};
    onEvent(dispatch::event::LiveCameraPtzAvailableReceived, args);
}

void DispatchEventAdapter::LiveCameraVoiceAvailableReceived(std::string_view siteName,
                                                            std::string_view address, std::string_view siteID,
                                                            std::int16_t camera, bool available) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::boolean(available)};
    onEvent(dispatch::event::LiveCameraVoiceAvailableReceived, args);
}

void DispatchEventAdapter::LiveVoiceTransmissionReady() {
    onEvent(dispatch::event::LiveVoiceTransmissionReady, {});
}

void DispatchEventAdapter::LiveVoiceTransmissionStopped(std::int32_t reason) {
    const Variant args[] = {Variant::i4(reason)};
    onEvent(dispatch::event::LiveVoiceTransmissionStopped, args);
}

void DispatchEventAdapter::PlaybackConnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::uint32_t siteData,
                                             std::uint32_t siteCameraMask) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::ui4(siteCameraMask)};
    onEvent(dispatch::event::PlaybackConnected, args);
}

void DispatchEventAdapter::PlaybackDisconnected(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, std::uint32_t siteData,
                                                std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::i4(reason),   Variant::i4(error)};
    onEvent(dispatch::event::PlaybackDisconnected, args);
}

void DispatchEventAdapter::PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, ComRemoteSystemInfo* info) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::object(Ref<RefCounted>(info))};
    onEvent(dispatch::event::PlaybackSystemInfoReceived, args);
}

void DispatchEventAdapter::PlaybackRecordingCalendarReceived(std::string_view siteName,
                                                             std::string_view address,
                                                             std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(dispatch::event::PlaybackRecordingCalendarReceived, args);
}

void DispatchEventAdapter::PlaybackRecordingTimeSliceReceived(std::string_view siteName,
                                                              std::string_view address,
                                                              std::string_view siteID,
                                                              const Variant& timeSlices) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), timeSlices};
    onEvent(dispatch::event::PlaybackRecordingTimeSliceReceived, args);
}

void DispatchEventAdapter::PlaybackRecordingSectionListReceived(std::string_view siteName,
                                                                std::string_view address,
                                                                std::string_view siteID, OleDate from,
                                                                OleDate to, const Variant& sectionList) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::date(from),    Variant::date(to),     sectionList};
    onEvent(dispatch::event::PlaybackRecordingSectionListReceived, args);
}

void DispatchEventAdapter::PlaybackTimeChanged(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, OleDate time) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::date(time)};
    onEvent(dispatch::event::PlaybackTimeChanged, args);
}

void DispatchEventAdapter::PlaybackPaused(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int32_t reason) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(reason)};
    onEvent(dispatch::event::PlaybackPaused, args);
}

void DispatchEventAdapter::PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                         std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(dispatch::event::PlaybackEventCalendarReceived, args);
}

void DispatchEventAdapter::PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, bool hasPrevious, bool hasNext,
                                                     const Variant& events) {
    const Variant args[] = {Variant::str(siteName),        Variant::str(address),     Variant::str(siteID),
                            Variant::boolean(hasPrevious), Variant::boolean(hasNext), events};
    onEvent(dispatch::event::PlaybackEventListReceived, args);
}

void DispatchEventAdapter::PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(dispatch::event::PlaybackTextInCalendarReceived, args);
}

void DispatchEventAdapter::PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, bool hasPrevious, bool hasNext,
                                                      const Variant& events) {
    const Variant args[] = {Variant::str(siteName),        Variant::str(address),     Variant::str(siteID),
                            Variant::boolean(hasPrevious), Variant::boolean(hasNext), events};
    onEvent(dispatch::event::PlaybackTextInListReceived, args);
}

void DispatchEventAdapter::PlaybackPlayStarted(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int32_t type,
                                               ImageStream* preview) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(type), Variant::object(Ref<RefCounted>(preview))};
    onEvent(dispatch::event::PlaybackPlayStarted, args);
}

void DispatchEventAdapter::PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, std::int16_t camera,
                                                       std::string_view sentence) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::str(sentence)};
    onEvent(dispatch::event::PlaybackGPSSentenceReceived, args);
}

void DispatchEventAdapter::PlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::int32_t percent) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(percent)};
    onEvent(dispatch::event::PlaybackBackupProgress, args);
}

void DispatchEventAdapter::PlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int32_t result) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(result)};
    onEvent(dispatch::event::PlaybackBackupCompleted, args);
}

void DispatchEventAdapter::PlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::string_view text,
                                                  bool transactionStart, bool transactionEnd) {
    const Variant args[] = {Variant::str(siteName),
                            Variant::str(address),
                            Variant::str(siteID),
                            Variant::str(text),
                            Variant::boolean(transactionStart),
                            Variant::boolean(transactionEnd)};
    onEvent(dispatch::event::PlaybackTextInReceived, args);
}

void DispatchEventAdapter::PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) {
    const Variant args[] = {Variant::i2(camera), Variant::str(title)};
    onEvent(dispatch::event::PlaybackCameraTitleChanged, args);
}

void DispatchEventAdapter::SetupConnected(std::string_view siteName, std::string_view address,
                                          std::string_view siteID) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID)};
    onEvent(dispatch::event::SetupConnected, args);
}

void DispatchEventAdapter::SetupDisconnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int32_t reason,
                                             std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(reason), Variant::i4(error)};
    onEvent(dispatch::event::SetupDisconnected, args);
}

void DispatchEventAdapter::UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                                bool littleEndian) {
    const Variant args[] = {Variant::str(packageCode), Variant::i4(packageInfoLength),
                            Variant::boolean(littleEndian)};
    onEvent(dispatch::event::UpgradeReadyReceived, args);
}

void DispatchEventAdapter::UpgradeCompleted() {
    onEvent(dispatch::event::UpgradeCompleted, {});
}

void DispatchEventAdapter::UpgradeFailed(std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::i4(reason), Variant::i4(error)};
    onEvent(dispatch::event::UpgradeFailed, args);
}

void DispatchEventAdapter::PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, const Variant& storages) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), storages};
    onEvent(dispatch::event::PlaybackStorageListReceived, args);
}

void DispatchEventAdapter::PlaybackStorageChanged() {
    onEvent(dispatch::event::PlaybackStorageChanged, {});
}

void DispatchEventAdapter::ExportReceived(std::int16_t handle, std::int32_t fileType) {
    const Variant args[] = {Variant::i2(handle), Variant::i4(fileType)};
    onEvent(dispatch::event::ExportReceived, args);
}

void DispatchEventAdapter::ImportReceived(std::int16_t handle) {
    const Variant args[] = {Variant::i2(handle)};
    onEvent(dispatch::event::ImportReceived, args);
}

}  // namespace velmora
