#include "control/automation/DispatchEventAdapter.h"

namespace velmora {

void DispatchEventAdapter::CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(0x1, args);
}

void DispatchEventAdapter::CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(0x2, args);
}

void DispatchEventAdapter::CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(0x3, args);
}

void DispatchEventAdapter::CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    const Variant args[] = {Variant::i2(camera), Variant::i4(x), Variant::i4(y)};
    onEvent(0x4, args);
}

void DispatchEventAdapter::CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) {
    const Variant args[] = {Variant::i2(prevCamera), Variant::i2(newCamera)};
    onEvent(0x5, args);
}

void DispatchEventAdapter::LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) {
    const Variant args[] = {Variant::i4(prevLayout), Variant::i4(newLayout)};
    onEvent(0x6, args);
}

void DispatchEventAdapter::LiveConnected(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, std::uint32_t siteData,
                                         std::uint32_t siteCameraMask) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::ui4(siteCameraMask)};
    onEvent(0x10, args);
}

void DispatchEventAdapter::LiveDisconnected(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::uint32_t siteData,
                                            std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::i4(reason),   Variant::i4(error)};
    onEvent(0x11, args);
}

void DispatchEventAdapter::LiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, ComRemoteSystemInfo* info) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::object(Ref<RefCounted>(info))};
    onEvent(0x12, args);
}

void DispatchEventAdapter::LiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const Variant& infos) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), infos};
    onEvent(0x13, args);
}

void DispatchEventAdapter::LiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int16_t camera,
                                                   std::string_view title) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::str(title)};
    onEvent(0x14, args);
}

void DispatchEventAdapter::LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t status) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::i4(status)};
    onEvent(0x15, args);
}

void DispatchEventAdapter::LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    std::int32_t covertLevel) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::i4(covertLevel)};
    onEvent(0x16, args);
}

void DispatchEventAdapter::LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, std::int16_t camera,
                                                          bool available) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::boolean(available)};
    onEvent(0x17, args);
}

void DispatchEventAdapter::LiveCameraVoiceAvailableReceived(std::string_view siteName,
                                                            std::string_view address, std::string_view siteID,
                                                            std::int16_t camera, bool available) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::boolean(available)};
    onEvent(0x18, args);
}

void DispatchEventAdapter::LiveVoiceTransmissionReady() {
    onEvent(0x19, {});
}

void DispatchEventAdapter::LiveVoiceTransmissionStopped(std::int32_t reason) {
    const Variant args[] = {Variant::i4(reason)};
    onEvent(0x1a, args);
}

void DispatchEventAdapter::PlaybackConnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::uint32_t siteData,
                                             std::uint32_t siteCameraMask) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::ui4(siteCameraMask)};
    onEvent(0x100, args);
}

void DispatchEventAdapter::PlaybackDisconnected(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, std::uint32_t siteData,
                                                std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::ui4(siteData), Variant::i4(reason),   Variant::i4(error)};
    onEvent(0x101, args);
}

void DispatchEventAdapter::PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, ComRemoteSystemInfo* info) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::object(Ref<RefCounted>(info))};
    onEvent(0x102, args);
}

void DispatchEventAdapter::PlaybackRecordingCalendarReceived(std::string_view siteName,
                                                             std::string_view address,
                                                             std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(0x103, args);
}

void DispatchEventAdapter::PlaybackRecordingTimeSliceReceived(std::string_view siteName,
                                                              std::string_view address,
                                                              std::string_view siteID,
                                                              const Variant& timeSlices) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), timeSlices};
    onEvent(0x104, args);
}

void DispatchEventAdapter::PlaybackRecordingSectionListReceived(std::string_view siteName,
                                                                std::string_view address,
                                                                std::string_view siteID, OleDate from,
                                                                OleDate to, const Variant& sectionList) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::date(from),    Variant::date(to),     sectionList};
    onEvent(0x105, args);
}

void DispatchEventAdapter::PlaybackTimeChanged(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, OleDate time) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::date(time)};
    onEvent(0x106, args);
}

void DispatchEventAdapter::PlaybackPaused(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int32_t reason) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(reason)};
    onEvent(0x107, args);
}

void DispatchEventAdapter::PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                         std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(0x108, args);
}

void DispatchEventAdapter::PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, bool hasPrevious, bool hasNext,
                                                     const Variant& events) {
    const Variant args[] = {Variant::str(siteName),        Variant::str(address),     Variant::str(siteID),
                            Variant::boolean(hasPrevious), Variant::boolean(hasNext), events};
    onEvent(0x109, args);
}

void DispatchEventAdapter::PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                          std::string_view siteID, const Variant& dates) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), dates};
    onEvent(0x10a, args);
}

void DispatchEventAdapter::PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID, bool hasPrevious, bool hasNext,
                                                      const Variant& events) {
    const Variant args[] = {Variant::str(siteName),        Variant::str(address),     Variant::str(siteID),
                            Variant::boolean(hasPrevious), Variant::boolean(hasNext), events};
    onEvent(0x10b, args);
}

void DispatchEventAdapter::PlaybackPlayStarted(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int32_t type,
                                               ImageStream* preview) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(type), Variant::object(Ref<RefCounted>(preview))};
    onEvent(0x10c, args);
}

void DispatchEventAdapter::PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, std::int16_t camera,
                                                       std::string_view sentence) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i2(camera), Variant::str(sentence)};
    onEvent(0x10d, args);
}

void DispatchEventAdapter::PlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::int32_t percent) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(percent)};
    onEvent(0x10e, args);
}

void DispatchEventAdapter::PlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int32_t result) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(result)};
    onEvent(0x10f, args);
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
    onEvent(0x110, args);
}

void DispatchEventAdapter::PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) {
    const Variant args[] = {Variant::i2(camera), Variant::str(title)};
    onEvent(0x111, args);
}

void DispatchEventAdapter::SetupConnected(std::string_view siteName, std::string_view address,
                                          std::string_view siteID) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID)};
    onEvent(0x300, args);
}

void DispatchEventAdapter::SetupDisconnected(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int32_t reason,
                                             std::int32_t error) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID),
                            Variant::i4(reason), Variant::i4(error)};
    onEvent(0x301, args);
}

void DispatchEventAdapter::UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                                bool littleEndian) {
    const Variant args[] = {Variant::str(packageCode), Variant::i4(packageInfoLength),
                            Variant::boolean(littleEndian)};
    onEvent(0x302, args);
}

void DispatchEventAdapter::UpgradeCompleted() {
    onEvent(0x303, {});
}

void DispatchEventAdapter::UpgradeFailed(std::int32_t reason, std::int32_t error) {
    const Variant args[] = {Variant::i4(reason), Variant::i4(error)};
    onEvent(0x304, args);
}

void DispatchEventAdapter::PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, const Variant& storages) {
    const Variant args[] = {Variant::str(siteName), Variant::str(address), Variant::str(siteID), storages};
    onEvent(0x305, args);
}

void DispatchEventAdapter::PlaybackStorageChanged() {
    onEvent(0x306, {});
}

void DispatchEventAdapter::ExportReceived(std::int16_t handle, std::int32_t fileType) {
    const Variant args[] = {Variant::i2(handle), Variant::i4(fileType)};
    onEvent(0x307, args);
}

void DispatchEventAdapter::ImportReceived(std::int16_t handle) {
    const Variant args[] = {Variant::i2(handle)};
    onEvent(0x308, args);
}

}  // namespace velmora
