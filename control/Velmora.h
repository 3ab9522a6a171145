#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/DataObjects.h"
#include "control/LiveStatistics.h"
#include "control/automation/OleDate.h"
#include "control/automation/Ref.h"
#include "control/automation/Variant.h"
#include "control/image/ImageStream.h"

class QWidget;
namespace platform {
class IUiLoop;
}

// The face the host programs against: the control's properties, methods and events under their
// own names, typed. Enumerated values travel as 32-bit integers, so a value outside its
// enumeration reaches the control and gets its answer there. Texts are UTF-8.
namespace velmora {

enum vlmDateFormat : std::int32_t {
    vlmDateFormat_YYYY_MM_DD_HYPHEN = 0,
    vlmDateFormat_YYYY_MM_DD_DOT = 1,
    vlmDateFormat_YYYY_MM_DD_SLASH = 2,
    vlmDateFormat_MM_DD_YYYY_HYPHEN = 3,
    vlmDateFormat_MM_DD_YYYY_DOT = 4,
    vlmDateFormat_MM_DD_YYYY_SLASH = 5,
    vlmDateFormat_DD_MM_YYYY_HYPHEN = 6,
    vlmDateFormat_DD_MM_YYYY_DOT = 7,
    vlmDateFormat_DD_MM_YYYY_SLASH = 8,
    vlmDateFormat_YY_MM_DD_HYPHEN = 9,
    vlmDateFormat_YY_MM_DD_DOT = 10,
    vlmDateFormat_YY_MM_DD_SLASH = 11,
    vlmDateFormat_MM_DD_YY_HYPHEN = 12,
    vlmDateFormat_MM_DD_YY_DOT = 13,
    vlmDateFormat_MM_DD_YY_SLASH = 14,
    vlmDateFormat_DD_MM_YY_HYPHEN = 15,
    vlmDateFormat_DD_MM_YY_DOT = 16,
    vlmDateFormat_DD_MM_YY_SLASH = 17,
};

enum vlmTimeFormat : std::int32_t {
    vlmTimeFormat_H24_MM = 0,
    vlmTimeFormat_H24_MM_SS = 1,
    vlmTimeFormat_H12_MM_AMPM = 2,
    vlmTimeFormat_H12_MM_SS_AMPM = 3,
    vlmTimeFormat_AMPM_H12_MM = 4,
    vlmTimeFormat_AMPM_H12_MM_SS = 5,
};

enum vlmLayout : std::int32_t {
    vlmLayout1 = 0,
    vlmLayout4 = 1,
    vlmLayout9 = 2,
    vlmLayout16 = 3,
    vlmLayout25 = 4,
    vlmLayout36 = 5,
    vlmLayout49 = 6,
    vlmLayout64 = 7,
};

enum vlmDisconnectionReason : std::int32_t {
    vlmDisconnectUnknown = 0,
    vlmDisconnectNetworkChannelException = 1,
    vlmDisconnectNetworkChannelClosed = 2,
    vlmDisconnectNetworkDown = 3,
    vlmDisconnectNetworkUnreachable = 4,
    vlmDisconnectHostDown = 5,
    vlmDisconnectHostUnreachable = 6,
    vlmDisconnectHostNotFound = 7,
    vlmDisconnectNoServerRunning = 8,
    vlmDisconnectResetByPeer = 9,
    vlmDisconnectTimeout = 10,
    vlmDisconnectSessionClosed = 11,
    vlmDisconnectSessionException = 12,
    vlmDisconnectSessionNoResponse = 13,
    vlmDisconnectUserRequest = 14,
    vlmDisconnectProtocolMismatch = 15,
    vlmDisconnectProfileNotSupported = 16,
    vlmDisconnectProductNotSupported = 17,
    vlmDisconnectOemNotSupported = 18,
    vlmDisconnectLoginFailed = 19,
    vlmDisconnectUnknownUser = 20,
    vlmDisconnectInvalidPassword = 21,
    vlmDisconnectPermissionDenied = 22,
    vlmDisconnectNetworkAddressChanged = 23,
    vlmDisconnectNetworkPortChanged = 24,
    vlmDisconnectSystemReboot = 25,
    vlmDisconnectSystemShutdown = 26,
    vlmDisconnectNoConnectingChannel = 27,
    vlmDisconnectStorageFormatted = 28,
    vlmDisconnectChannelFull = 29,
    vlmDisconnectMediaReadFailed = 30,
};

enum vlmVideoSignalType : std::int32_t {
    vlmVideoSignalNTSC = 0,
    vlmVideoSignalPAL = 1,
    vlmVideoSignalSECAM = 2,
    vlmVideoSignalMIXED = 3,
};

enum vlmCameraStatus : std::int32_t {
    vlmCameraInactive = 0,
    vlmCameraActive = 1,
    vlmCameraVideoLoss = 2,
};

enum vlmCovertLevel : std::int32_t {
    vlmCovertNone = 0,
    vlmCovertLow = 1,
    vlmCovertHigh = 2,
};

enum vlmVoiceStopReason : std::int32_t {
    vlmVoiceStopUnknown = 0,
    vlmVoiceStopInitFailedNoChannel = 1,
    vlmVoiceStopInitFailedPlayback = 2,
    vlmVoiceStopInitFailedMute = 3,
    vlmVoiceStopInitFailedNotAvailable = 4,
    vlmVoiceStopFinish = 5,
    vlmVoiceStopPlayback = 6,
    vlmVoiceStopMute = 7,
    vlmVoiceStopDisconnected = 8,
    vlmVoiceStopNoCaptureDevice = 100,
};

enum vlmPtzCommand : std::int32_t {
    vlmPtzMoveLeft = 0,
    vlmPtzMoveRight = 1,
    vlmPtzMoveUp = 2,
    vlmPtzMoveDown = 3,
    vlmPtzMoveLeftUp = 4,
    vlmPtzMoveLeftDown = 5,
    vlmPtzMoveRightUp = 6,
    vlmPtzMoveRightDown = 7,
    vlmPtzZoomIn = 8,
    vlmPtzZoomOut = 9,
    vlmPtzFocusNear = 10,
    vlmPtzFocusFar = 11,
    vlmPtzIrisOpen = 12,
    vlmPtzIrisClose = 13,
    vlmPtzSetPreset = 14,
    vlmPtzMovePreset = 15,
};

enum vlmPtzCommandArg : std::int32_t {
    vlmPtzArgStep = 0,
    vlmPtzArgContinue = 1,
    vlmPtzArgStop = 2,
};

enum vlmPlayStopReason : std::int32_t {
    vlmPlayStopReasonUnknown = 0,
    vlmPlayStopReasonUserRequest = 1,
    vlmPlayStopReasonNotFound = 2,
    vlmPlayStopReasonEndOfData = 3,
    vlmPlayStopReasonStep = 4,
    vlmPlayStopReasonOverwritten = 5,
    vlmPlayStopReasonReadFail = 6,
    vlmPlayStopReasonCancelAVI = 7,
    vlmPlayStopReasonCancelBackup = 8,
    vlmPlayStopReasonNexRequest = 9,
    vlmPlayStopReasonEndOfRequest = 10,
    vlmPlayStopReasonMediaReadFail = 11,
};

enum vlmPlayType : std::int32_t {
    vlmPlayTypePlay = 0,
    vlmPlayTypeStep = 1,
    vlmPlayTypeJump = 2,
    vlmPlayTypePlayWithAudio = 3,
};

enum vlmPlayDirection : std::int32_t {
    vlmPlayDirectionForward = 0,
    vlmPlayDirectionBackward = 1,
};

enum vlmEventType : std::int32_t {
    vlmEventTypeUnknown = 0,
    vlmEventTypeMotion = 1,
    vlmEventTypeSensor = 2,
    vlmEventTypeVideoLoss = 4,
    vlmEventTypeTextIn = 8,
    vlmEventTypePanic = 16,
    vlmEventTypeGravitySensor = 32,
};

enum vlmBackupResult : std::int32_t {
    vlmBackupSucceeded = 0,
    vlmBackupCanceled = 1,
    vlmBackupFailedByStorageFull = 2,
    vlmBackupFailedByOverLimit = 3,
    vlmBackupFailedByOverwritten = 4,
    vlmBackupFailedByWriteFail = 5,
    vlmBackupFailedByCannotInit = 6,
    vlmBackupFailedByNoData = 7,
};

enum vlmLocalStorageType : std::int32_t {
    vlmLocalStorageTypeDisk = 0,
    vlmLocalStorageTypeFile = 1,
};

enum vlmUpgradeResult : std::int32_t {
    vlmUpgradeCompleted = 0,
    vlmUpgradeInvalidPackage = 1,
    vlmUpgradeDownloadFailed = 2,
    vlmUpgradeTmpMountFailed = 3,
    vlmUpgradePackageOpenFailed = 4,
    vlmUpgradePackageReadFailed = 5,
    vlmUpgradePackageInstallFailed = 6,
    vlmUpgradingAlready = 7,
    vlmUpgradeCancelled = 8,
    vlmUpgradeVersionIncompatible = 9,
};

enum vlmBackupType : std::int32_t {
    vlmBackupTypeStorage = 0,
    vlmBackupTypeMP4 = 1,
};

enum vlmRemoteStorageType : std::int32_t {
    vlmRemoteStorageTypeRecord = 0,
    vlmRemoteStorageTypeReadOnly = 1,
    vlmRemoteStorageTypeArchive = 2,
    vlmRemoteStorageTypeUnknown = 3,
};

enum vlmFileTransferType : std::int32_t {
    vlmCfg = 0,
    vlmCsv = 1,
};

// The host's event sink: one function per event, each doing nothing unless overridden. Events
// are fired on the host's UI thread, except four that the playback media thread fires while the
// UI thread may be inside another call: PlaybackCameraTitleChanged, PlaybackGPSSentenceReceived,
// PlaybackPlayStarted and PlaybackBackupProgress (its first value 0 comes on the caller's thread
// inside StartBackup). A handler of those four that calls back into the control may only query;
// anything else it posts to its own thread. CameraRClicked, CameraRDblClicked and
// PlaybackTimeChanged are declared for hosts that list them and are never fired.
class IVelmoraEvents {
public:
    virtual ~IVelmoraEvents() = default;

    virtual void CameraClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void CameraDblClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void CameraRClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void CameraRDblClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void CameraChanged(std::int16_t /*prevCamera*/, std::int16_t /*newCamera*/) {}
    virtual void LayoutChanged(std::int32_t /*prevLayout*/, std::int32_t /*newLayout*/) {}
    // Fired again for a site that stays connected when a tile joins or leaves it (a drop, a
    // release): the mask then names the site's cameras shown now.
    virtual void LiveConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                               std::string_view /*siteID*/, std::uint32_t /*siteData*/,
                               std::uint32_t /*siteCameraMask*/) {}
    virtual void LiveDisconnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                  std::string_view /*siteID*/, std::uint32_t /*siteData*/,
                                  std::int32_t /*reason*/, std::int32_t /*error*/) {}
    virtual void LiveSystemInfoReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                        std::string_view /*siteID*/, ComRemoteSystemInfo* /*info*/) {}
    virtual void LiveCameraInfoReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                        std::string_view /*siteID*/, const Variant& /*infos*/) {}
    virtual void LiveCameraTitleReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                         std::string_view /*siteID*/, std::int16_t /*camera*/,
                                         std::string_view /*title*/) {}
    virtual void LiveCameraStatusReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                          std::string_view /*siteID*/, std::int16_t /*camera*/,
                                          std::int32_t /*status*/) {}
    virtual void LiveCameraCovertReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                          std::string_view /*siteID*/, std::int16_t /*camera*/,
                                          std::int32_t /*covertLevel*/) {}
    virtual void LiveCameraPtzAvailableReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                                std::string_view /*siteID*/, std::int16_t /*camera*/,
                                                bool /*available*/) {}
    virtual void LiveCameraVoiceAvailableReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                                  std::string_view /*siteID*/, std::int16_t /*camera*/,
                                                  bool /*available*/) {}
    virtual void LiveVoiceTransmissionReady() {}
    virtual void LiveVoiceTransmissionStopped(std::int32_t /*reason*/) {}
    virtual void PlaybackConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                   std::string_view /*siteID*/, std::uint32_t /*siteData*/,
                                   std::uint32_t /*siteCameraMask*/) {}
    // A storage of this machine that did not open (reason vlmDisconnectMediaReadFailed, the
    // address its path) carries why in error (network::LocalOpenFailure); any other, 0.
    virtual void PlaybackDisconnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                      std::string_view /*siteID*/, std::uint32_t /*siteData*/,
                                      std::int32_t /*reason*/, std::int32_t /*error*/) {}
    virtual void PlaybackSystemInfoReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                            std::string_view /*siteID*/, ComRemoteSystemInfo* /*info*/) {}
    virtual void PlaybackRecordingCalendarReceived(std::string_view /*siteName*/,
                                                   std::string_view /*address*/, std::string_view /*siteID*/,
                                                   const Variant& /*dates*/) {}
    virtual void PlaybackRecordingTimeSliceReceived(std::string_view /*siteName*/,
                                                    std::string_view /*address*/, std::string_view /*siteID*/,
                                                    const Variant& /*timeSlices*/) {}
    virtual void PlaybackRecordingSectionListReceived(std::string_view /*siteName*/,
                                                      std::string_view /*address*/,
                                                      std::string_view /*siteID*/, OleDate /*from*/,
                                                      OleDate /*to*/, const Variant& /*sectionList*/) {}
    virtual void PlaybackTimeChanged(std::string_view /*siteName*/, std::string_view /*address*/,
                                     std::string_view /*siteID*/, OleDate /*time*/) {}
    virtual void PlaybackPaused(std::string_view /*siteName*/, std::string_view /*address*/,
                                std::string_view /*siteID*/, std::int32_t /*reason*/) {}
    virtual void PlaybackEventCalendarReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                               std::string_view /*siteID*/, const Variant& /*dates*/) {}
    virtual void PlaybackEventListReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                           std::string_view /*siteID*/, bool /*hasPrevious*/,
                                           bool /*hasNext*/, const Variant& /*events*/) {}
    virtual void PlaybackTextInCalendarReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                                std::string_view /*siteID*/, const Variant& /*dates*/) {}
    virtual void PlaybackTextInListReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                            std::string_view /*siteID*/, bool /*hasPrevious*/,
                                            bool /*hasNext*/, const Variant& /*events*/) {}
    virtual void PlaybackPlayStarted(std::string_view /*siteName*/, std::string_view /*address*/,
                                     std::string_view /*siteID*/, std::int32_t /*type*/,
                                     ImageStream* /*preview*/) {}
    virtual void PlaybackGPSSentenceReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                             std::string_view /*siteID*/, std::int16_t /*camera*/,
                                             std::string_view /*sentence*/) {}
    // percent is not clamped: a frame before the stretch gives a negative value, one after it
    // more than 100.
    virtual void PlaybackBackupProgress(std::string_view /*siteName*/, std::string_view /*address*/,
                                        std::string_view /*siteID*/, std::int32_t /*percent*/) {}
    virtual void PlaybackBackupCompleted(std::string_view /*siteName*/, std::string_view /*address*/,
                                         std::string_view /*siteID*/, std::int32_t /*result*/) {}
    virtual void PlaybackTextInReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                        std::string_view /*siteID*/, std::string_view /*text*/,
                                        bool /*transactionStart*/, bool /*transactionEnd*/) {}
    virtual void PlaybackCameraTitleChanged(std::int16_t /*camera*/, std::string_view /*title*/) {}
    virtual void SetupConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                std::string_view /*siteID*/) {}
    virtual void SetupDisconnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                   std::string_view /*siteID*/, std::int32_t /*reason*/,
                                   std::int32_t /*error*/) {}
    virtual void UpgradeReadyReceived(std::string_view /*packageCode*/, std::int32_t /*packageInfoLength*/,
                                      bool /*littleEndian*/) {}
    virtual void UpgradeCompleted() {}
    virtual void UpgradeFailed(std::int32_t /*reason*/, std::int32_t /*error*/) {}
    virtual void PlaybackStorageListReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                             std::string_view /*siteID*/, const Variant& /*storages*/) {}
    virtual void PlaybackStorageChanged() {}
    virtual void ExportReceived(std::int16_t /*handle*/, std::int32_t /*fileType*/) {}
    virtual void ImportReceived(std::int16_t /*handle*/) {}
};

// The control as its host sees it. Every call runs on the host's UI thread and no exception
// leaves it.
class IVelmora {
public:
    virtual ~IVelmora() = default;

    // The one event sink; nullptr removes it.
    virtual void advise(IVelmoraEvents* sink) = 0;
    // The host is done with the control. A control may put its end off until a wait it is in
    // has returned (an event handler may release it from inside one).
    virtual void release() { delete this; }
    // The live pictures of screen camera `camera` since Init: decoded, dropped to stay live, and
    // the delay from arrival to turn; zeros for a camera out of range or a control that does not
    // count them.
    virtual LiveTileStatistics liveStatistics(std::int16_t /*camera*/) const { return {}; }

    // --- properties

    virtual std::uint32_t LanguageID() const = 0;
    virtual void setLanguageID(std::uint32_t value) = 0;
    virtual std::int32_t DateFormat() const = 0;
    virtual void setDateFormat(std::int32_t value) = 0;
    virtual std::int32_t TimeFormat() const = 0;
    virtual void setTimeFormat(std::int32_t value) = 0;
    virtual std::int16_t AlphaBlending() const = 0;
    virtual void setAlphaBlending(std::int16_t value) = 0;
    virtual std::int16_t MaxCameraCount() const = 0;
    virtual void setMaxCameraCount(std::int16_t value) = 0;
    virtual std::int16_t Camera() const = 0;
    virtual void setCamera(std::int16_t value) = 0;
    virtual std::int32_t Layout() const = 0;
    virtual void setLayout(std::int32_t value) = 0;
    virtual std::uint32_t BackgroundColor() const = 0;
    virtual void setBackgroundColor(std::uint32_t value) = 0;
    virtual std::uint32_t CovertedBackgroundColor() const = 0;
    virtual void setCovertedBackgroundColor(std::uint32_t value) = 0;
    virtual std::uint32_t VideoLossBackgroundColor() const = 0;
    virtual void setVideoLossBackgroundColor(std::uint32_t value) = 0;
    virtual std::uint32_t TextColor() const = 0;
    virtual void setTextColor(std::uint32_t value) = 0;
    virtual std::uint32_t BorderColor() const = 0;
    virtual void setBorderColor(std::uint32_t value) = 0;
    virtual std::uint32_t MarkedBorderColor() const = 0;
    virtual void setMarkedBorderColor(std::uint32_t value) = 0;
    virtual std::uint32_t DraggingBorderColor() const = 0;
    virtual void setDraggingBorderColor(std::uint32_t value) = 0;
    virtual std::int16_t AudioVolume() const = 0;
    virtual void setAudioVolume(std::int16_t value) = 0;
    virtual bool AudioMuted() const = 0;
    virtual void setAudioMuted(bool value) = 0;
    virtual bool VoiceTransmission() const = 0;
    virtual void setVoiceTransmission(bool value) = 0;
    virtual bool AspectRatio() const = 0;
    virtual void setAspectRatio(bool value) = 0;
    virtual bool MessageVisible() const = 0;
    virtual void setMessageVisible(bool value) = 0;
    virtual bool Reconnectable() const = 0;
    virtual void setReconnectable(bool value) = 0;
    virtual bool DragDroppable() const = 0;
    virtual void setDragDroppable(bool value) = 0;

    // --- methods
    virtual bool Init(std::int16_t mode) = 0;
    virtual void Cleanup() = 0;
    virtual std::string Version() = 0;
    virtual bool Visible() = 0;
    virtual bool Connecting(std::int16_t camera) = 0;
    virtual bool Connected(std::int16_t camera) = 0;
    virtual bool ConnectingAny() = 0;
    virtual bool ConnectedAny() = 0;
    virtual void WindowMovingSizing(bool doing) = 0;
    virtual void WindowPosChanged() = 0;
    virtual void ShowMessage(std::string_view text, std::uint32_t autoHideDelay) = 0;
    virtual void HideMessage() = 0;
    virtual void ShowLoading(std::string_view text) = 0;
    virtual void HideLoading() = 0;
    virtual void ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) = 0;
    virtual void HideSignBoard() = 0;
    virtual void FullScreen() = 0;
    virtual void SiteDragging(std::int32_t x, std::int32_t y) = 0;
    virtual std::int16_t CameraDragging(std::int32_t x, std::int32_t y) = 0;
    virtual std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) = 0;
    virtual void GetScreenshot(Ref<ImageStream>* stream) = 0;
    virtual double UploadBps() = 0;
    virtual double DownloadBps() = 0;
    virtual void ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) = 0;
    virtual void HidePlaybackSignBoard() = 0;
    virtual void InitLiveCamera() = 0;
    virtual void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr,
                               std::int16_t port, std::string_view user, std::string_view passwd,
                               std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) = 0;
    virtual void ConnectLive() = 0;
    virtual void LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) = 0;
    virtual bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) = 0;
    virtual bool DisconnectLiveAll(bool waitable, std::uint32_t timeout) = 0;
    virtual bool PtzAvailable(std::int16_t camera) = 0;
    virtual bool VoiceAvailable(std::int16_t camera) = 0;
    virtual void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) = 0;
    virtual void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                                      std::string_view label) = 0;
    virtual void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) = 0;
    virtual void SendAlarmResetCommand(std::int16_t camera) = 0;
    virtual void GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                 std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                 std::string* siteID) = 0;
    virtual void GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) = 0;
    virtual void GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) = 0;
    virtual bool GetScreenshotEx(Ref<ImageStream>* stream, std::string* error) = 0;
    virtual void InitPlaybackCamera() = 0;
    virtual void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                                   std::int16_t port, std::string_view user, std::string_view passwd,
                                   std::int16_t siteCamera, std::string_view siteID,
                                   std::uint32_t siteData) = 0;
    virtual void ConnectPlayback() = 0;
    virtual bool DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) = 0;
    virtual bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) = 0;
    virtual void RequestRecordingCalendar(std::int16_t camera) = 0;
    virtual void RequestRecordingTimeSlice(std::int16_t camera, OleDate from, OleDate to) = 0;
    virtual void Play(std::int16_t camera, std::int32_t type, OleDate from, OleDate to,
                      std::int32_t direction, std::int32_t argument) = 0;
    virtual void Pause(std::int16_t camera) = 0;
    virtual void RequestRecordingSectionList(std::int16_t camera, OleDate from, OleDate to) = 0;
    virtual void RequestEventCalendar(std::int16_t camera) = 0;
    virtual void RequestEventList(std::int16_t camera, OleDate from, OleDate to, std::uint32_t channelMask,
                                  std::uint32_t eventMask, std::uint32_t maxItemCount) = 0;
    virtual void RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) = 0;
    virtual void JumpToEvent(std::int16_t camera, ComEventInfo* event) = 0;
    virtual void RequestTextInCalendar(std::int16_t camera) = 0;
    virtual void RequestTextInList(std::int16_t camera, OleDate from, OleDate to, bool caseSensitive,
                                   const Variant& strings, std::uint32_t maxItemCount) = 0;
    virtual void RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) = 0;
    virtual void JumpToTextIn(std::int16_t camera, ComTextInInfo* textIn) = 0;
    virtual void StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                             std::uint32_t channelMask, bool preview) = 0;
    virtual void CancelBackup() = 0;
    virtual Variant GetLocalStorageInfo(std::string_view path) = 0;
    virtual void GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                     std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                     std::string* siteID) = 0;
    virtual void ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port,
                              std::string_view user, std::string_view passwd, std::string_view siteID) = 0;
    virtual bool DisconnectSetup(bool waitable, std::uint32_t timeout) = 0;
    virtual void Upgrade(std::string_view filename, std::string_view packageCode,
                         std::int32_t packageInfoLength, bool littleEndian) = 0;
    virtual void RequestStorageList() = 0;
    virtual void RequestStorageChange(std::string_view id) = 0;
    virtual void SetupExport(std::int16_t handle, bool state, std::string_view filePath) = 0;
    virtual void SetupImport(std::int16_t handle, bool state, std::string_view filePath) = 0;
};

// What a host gives the control it creates. A windowed host names the parent widget of the
// control's view and leaves uiLoop null (the control then makes a Qt loop on its view); a
// headless host (no widgets: a QGuiApplication will do) leaves parent null, gives the loop it
// pumps on its UI thread and sizes the
// control with size. The callbacks may be null: the control then shows its message boxes
// itself, and asks Qt's event loop to quit.
struct VelmoraHostEnv {
    QWidget* parent = nullptr;
    platform::IUiLoop* uiLoop = nullptr;
    int width = 640;
    int height = 480;
    void* context = nullptr;
    // icon: 0 warning, 1 error.
    void (*showMessageBox)(void* context, const char* text, const char* title, int icon) = nullptr;
    void (*requestQuit)(void* context, int exitCode) = nullptr;
};

}  // namespace velmora

// The library's C entry, exported by libvelmora.so.
extern "C" {
// A new control, or null when it cannot be made; the host frees it with release().
velmora::IVelmora* VelmoraCreateControl(const velmora::VelmoraHostEnv* env);
// A new data object by class ID or ProgID, holding one reference for the caller; null for an
// unknown name.
velmora::ComObject* VelmoraCreateObject(const char* progIdOrClsid);
// 1 when no control and no data object of the library lives, else 0.
int VelmoraCanUnloadNow();
// The number of members the control answers by DISPID: properties (kind 0), methods (1) or
// events (2); -1 for any other kind.
int VelmoraDispatchMemberCount(int kind);
}
