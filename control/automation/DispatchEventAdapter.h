/*
 * Declares an event sink that reduces the typed event interface to one function. A subclass
 * implements onEvent and receives the events declared below through it, told apart by DISPID; the
 * control goes on calling the typed methods. A new event needs an override here and a matching
 * fire call in the source file.
 */
#pragma once

#include <cstdint>
#include <span>

#include "control/Velmora.h"

namespace velmora {

// An event sink that hands every event on by DISPID with its arguments as values, in the
// order the event declares them, for generic hosts and conformance tests. BOOL arguments arrive
// as -1 or 0.
class DispatchEventAdapter : public IVelmoraEvents {
public:
    // Runs inside the event method, on the thread that raised the event, and an exception thrown
    // here passes back to that caller. args is valid only during the call, so a sink that keeps
    // values must copy the Variants and not the span. Public because the helper that calls it is
    // no member of this class.
    virtual void onEvent(std::int32_t dispid, std::span<const Variant> args) = 0;

    // The overrides stay virtual, so a subclass can still take a single event in typed form; that
    // event then no longer reaches onEvent unless the subclass calls the method of this class.
    void CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    // Two I2 values, the old camera before the new one.
    void CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) override;
    void LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) override;
    // A string_view is valid only as long as the caller's text, one more reason to handle the
    // event before returning.
    void LiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                       std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void LiveDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                          std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    // Reaches onEvent as an object value, so a generic sink has to get the object out of the
    // Variant before it can use it.
    void LiveSystemInfoReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                ComRemoteSystemInfo* info) override;
    // A const Variant& parameter marks an argument whose type is not fixed by this signature; the
    // sink has to look at the value's own type.
    void LiveCameraInfoReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                const Variant& infos) override;
    void LiveCameraTitleReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::int16_t camera, std::string_view title) override;
    void LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::int16_t camera, std::int32_t status) override;
    void LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::int16_t camera,
                                  std::int32_t covertLevel) override;
    // The flag is the last of five arguments, behind the site texts and the camera.
    void LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::int16_t camera,
                                        bool available) override;
    void LiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int16_t camera,
                                          bool available) override;
    // onEvent gets an empty span for this one.
    void LiveVoiceTransmissionReady() override;
    void LiveVoiceTransmissionStopped(std::int32_t reason) override;
    // The playback connection events repeat the argument lists of their live counterparts and
    // differ from them by DISPID.
    void PlaybackConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void PlaybackDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                              std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    void PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, ComRemoteSystemInfo* info) override;
    // dates is handed on as it comes, like the other lists below.
    void PlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, const Variant& dates) override;
    void PlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, const Variant& timeSlices) override;
    // Six arguments, the most an event here has: three texts, two dates and the list.
    void PlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, OleDate from, OleDate to,
                                              const Variant& sectionList) override;
    void PlaybackTimeChanged(std::string_view siteName, std::string_view address, std::string_view siteID,
                             OleDate time) override;
    void PlaybackPaused(std::string_view siteName, std::string_view address, std::string_view siteID,
                        std::int32_t reason) override;
    void PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, const Variant& dates) override;
    // The flags come before the list, so the list is at index 5, not at index 3 as in the calendar
    // events.
    void PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, bool hasPrevious, bool hasNext,
                                   const Variant& events) override;
    void PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, const Variant& dates) override;
    void PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, bool hasPrevious, bool hasNext,
                                    const Variant& events) override;
    // The I4 type is at index 3 and the stream, as an object value, at index 4.
    void PlaybackPlayStarted(std::string_view siteName, std::string_view address, std::string_view siteID,
                             std::int32_t type, ImageStream* preview) override;
    void PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int16_t camera,
                                     std::string_view sentence) override;
    void PlaybackBackupProgress(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::int32_t percent) override;
    void PlaybackBackupCompleted(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::int32_t result) override;
    // The only event here with four texts; the fourth, at index 3, is the received text and not
    // part of the site's identity.
    void PlaybackTextInReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::string_view text, bool transactionStart, bool transactionEnd) override;
    // From here on events differ in whether they name a site, so a sink must not read index 0 as a
    // site name before it has checked the DISPID.
    void PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) override;
    void SetupConnected(std::string_view siteName, std::string_view address,
                        std::string_view siteID) override;
    // Five arguments against the six of the live and playback disconnects, as siteData is absent.
    void SetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::int32_t reason, std::int32_t error) override;
    // Three arguments of three types: text, I4 and BOOL.
    void UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                              bool littleEndian) override;
    void UpgradeCompleted() override;
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override;
    void PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, const Variant& storages) override;
    // Carries no arguments, while PlaybackStorageListReceived brings the list itself.
    void PlaybackStorageChanged() override;
    void ExportReceived(std::int16_t handle, std::int32_t fileType) override;
    // Only the I2 handle; unlike ExportReceived it has no file type.
    void ImportReceived(std::int16_t handle) override;
};

}  // namespace velmora
