/*
 * Declares how the screen control's events reach the main window: the handler interface that the
 * window implements, the notices that carry three events across threads, and the sink that joins
 * the two. The control calls the sink through velmora::IVelmoraEvents; the sink calls the matching
 * handler, at once for ordinary events, or after a trip through the UI loop and deliver() for the
 * three posted ones. Direct handlers get borrowed views, references and pointers, whereas posted
 * handlers get a notice that owns its data. The sink keeps no event state, just references to its
 * handler and loop, which must outlive it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/Velmora.h"

namespace platform {
// Forward declarations are enough, as this header uses both types by reference; code that calls
// their members needs platform/UiLoop.h.
class IUiLoop;
struct UiMessage;
}  // namespace platform

namespace monitor {

// PlaybackPlayStarted as it reaches the UI thread: the site's texts, the play type and the
// preview's encoded bytes, all copied, as the control's objects die when its handler returns.
struct PlayStartedNotice {
    // Owned strings rather than the string_view of the event, because the notice is read after the
    // event call has returned.
    std::string siteName;
    std::string address;
    std::string siteId;
    std::int32_t type = 0;
    // The optional is empty when the control gave no stream, and holds an empty vector when the
    // stream had no bytes. Test the optional before reading the bytes.
    std::optional<std::vector<std::uint8_t>> preview;
};

// PlaybackCameraTitleChanged as it reaches the UI thread.
struct CameraTitleNotice {
    // The event names no site, so a handler that needs one must find it from its own state.
    std::int16_t camera = 0;
    std::string title;
};

// PlaybackBackupProgress as it reaches the UI thread; the percent is the control's, unclamped.
struct BackupProgressNotice {
    std::string siteName;
    std::string address;
    std::string siteId;
    // The sink does not guarantee the range 0 to 100: a 120 from the control arrives as 120, so
    // limit it before using it to size a progress display.
    std::int32_t percent = 0;
};

// The main window's handlers of the screen control's events, one per event. They run on the
// UI thread, except onPlaybackGPSSentenceReceived, which runs on the control's playback media
// thread and may only hand the sentence to the map panel's postSentence. The five events the
// window ignores reach handlers that do nothing unless overridden.
class IMainEventHandler {
public:
    // Virtual so that deleting an implementation through this interface runs its own destructor.
    // The sink holds a reference and does not delete the handler.
    virtual ~IMainEventHandler() = default;

    // Pure virtual handlers have to be implemented before a class can be instantiated, so
    // forgetting one is a compile error. Leaving out a handler with an empty body gives no such
    // error.
    virtual void onCameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) = 0;
    virtual void onCameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) = 0;
    // The parameter names are commented out to avoid unused-parameter warnings. Mark an
    // implementation with the override keyword, as a misspelt signature would otherwise leave this
    // empty body in use without notice.
    virtual void onCameraRClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void onCameraRDblClicked(std::int16_t /*camera*/, std::int32_t /*x*/, std::int32_t /*y*/) {}
    // Both numbers have the same type, so swapping previous and new would compile unnoticed; for a
    // change from camera 2 to camera 5 the call is (2, 5).
    virtual void onCameraChanged(std::int16_t prevCamera, std::int16_t newCamera) = 0;
    virtual void onLayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) = 0;
    // The views point to text owned by the caller and hold for the duration of the call. Copy into
    // a std::string whatever must survive it.
    virtual void onLiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::uint32_t siteData, std::uint32_t siteCameraMask) = 0;
    // siteData passes through the sink unread. reason comes before error and both are
    // std::int32_t, so an exchange of the two would not be caught by the compiler.
    virtual void onLiveDisconnected(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                    std::int32_t error) = 0;
    // The sink does not check the pointer, so an implementation sees null if the control sends it.
    // The object belongs to the control and the pointer must not be kept after the call; copy out
    // the values that are needed later.
    virtual void onLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, velmora::ComRemoteSystemInfo* info) = 0;
    virtual void onLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, const velmora::Variant& infos) = 0;
    // Live titles arrive directly and with the site's texts, whereas playback titles come as a
    // CameraTitleNotice without them.
    virtual void onLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::int16_t camera,
                                           std::string_view title) = 0;
    virtual void onLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera,
                                            std::int32_t status) = 0;
    virtual void onLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera,
                                            std::int32_t covertLevel) = 0;
    virtual void onLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::int16_t camera,
                                                  bool available) = 0;
    virtual void onLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, std::int16_t camera,
                                                    bool available) = 0;
    virtual void onLiveVoiceTransmissionReady() = 0;
    virtual void onLiveVoiceTransmissionStopped(std::int32_t reason) = 0;
    // Live and playback connections have separate handlers with equal parameter lists, so an
    // implementation that shares code between them has to pass along which one it was.
    virtual void onPlaybackConnected(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::uint32_t siteData,
                                     std::uint32_t siteCameraMask) = 0;
    virtual void onPlaybackDisconnected(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                        std::int32_t error) = 0;
    virtual void onPlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID,
                                              velmora::ComRemoteSystemInfo* info) = 0;
    virtual void onPlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID,
                                                     const velmora::Variant& dates) = 0;
    virtual void onPlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID,
                                                      const velmora::Variant& timeSlices) = 0;
    // from and to are passed by value in the order the control gives them; the sink does not check
    // that from comes before to.
    virtual void onPlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                                        std::string_view siteID, velmora::OleDate from,
                                                        velmora::OleDate to,
                                                        const velmora::Variant& sectionList) = 0;
    virtual void onPlaybackTimeChanged(std::string_view /*siteName*/, std::string_view /*address*/,
                                       std::string_view /*siteID*/, velmora::OleDate /*time*/) {}
    virtual void onPlaybackPaused(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::int32_t reason) = 0;
    virtual void onPlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                 std::string_view siteID, const velmora::Variant& dates) = 0;
    // The sink stores neither the flags nor the events, so an implementation that needs them later
    // must keep its own copy.
    virtual void onPlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, bool hasPrevious, bool hasNext,
                                             const velmora::Variant& events) = 0;
    virtual void onPlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const velmora::Variant& dates) = 0;
    virtual void onPlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, bool hasPrevious, bool hasNext,
                                              const velmora::Variant& events) = 0;
    // The sentence view dies with the call, so whatever is passed to another thread must own a
    // copy of the text. Touching widgets or unguarded window state here would race with the UI
    // thread.
    virtual void onPlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int16_t camera,
                                               std::string_view sentence) = 0;
    // Can run before progress notices that are still queued, so an implementation that closes its
    // progress display here should tolerate a late onPlaybackBackupProgress.
    virtual void onPlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::int32_t result) = 0;
    // The flags are two bools side by side, start first; the sink passes on any combination,
    // including both true for one text.
    virtual void onPlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::string_view text,
                                          bool transactionStart, bool transactionEnd) = 0;
    virtual void onSetupConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                  std::string_view /*siteID*/) {}
    // Unlike the live and playback disconnects, this one carries no siteData, so the site has to
    // be identified by its texts.
    virtual void onSetupDisconnected(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int32_t reason, std::int32_t error) = 0;
    // The upgrade events carry no site texts, so an implementation must know from its own state
    // which site is being upgraded.
    virtual void onUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                        bool littleEndian) = 0;
    virtual void onUpgradeCompleted() {}
    virtual void onUpgradeFailed(std::int32_t reason, std::int32_t error) = 0;
    virtual void onPlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, const velmora::Variant& storages) = 0;
    // Tells that something changed but not what, so an implementation that shows storages has to
    // get the new state by other means.
    virtual void onPlaybackStorageChanged() = 0;
    virtual void onExportReceived(std::int16_t handle, std::int32_t fileType) = 0;
    virtual void onImportReceived(std::int16_t handle) = 0;

    // The three events fired on the playback media thread, delivered on the UI thread.
    virtual void onPlaybackPlayStarted(const PlayStartedNotice& notice) = 0;
    virtual void onPlaybackCameraTitleChanged(const CameraTitleNotice& notice) = 0;
    virtual void onPlaybackBackupProgress(const BackupProgressNotice& notice) = 0;
};

// The sink the main window advises on its control: routes each of the control's events to its
// handler. PlaybackPlayStarted, PlaybackCameraTitleChanged and PlaybackBackupProgress may come
// on the control's playback media thread, so they are always posted to the window's UI loop
// with their arguments copied into an owned payload (MainMessages.h numbers them); the window's
// message handler gives each such message to deliver(), which calls the handler. Nothing here
// touches the control or a widget.
class MainEventSink final : public velmora::IVelmoraEvents {
public:
    // Stores both references without owning them. The constructor does not register the sink with
    // the control; whoever does that must also undo it before the sink is destroyed, or the
    // control would call a dead object.
    MainEventSink(IMainEventHandler& handler, platform::IUiLoop& loop) : _handler(handler), _loop(loop) {}
    // Deleting the copies also rules out implicit moves, so the sink stays at the address the
    // control was given.
    MainEventSink(const MainEventSink&) = delete;
    MainEventSink& operator=(const MainEventSink&) = delete;

    // On the UI thread: hands a posted event to its handler and answers true, or answers false
    // for any other message.
    bool deliver(const platform::UiMessage& message);

    // The overrides from here on are called by the control, not by the window. The override
    // keyword makes the compiler reject one whose signature drifts from IVelmoraEvents.
    void CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) override;
    void CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) override;
    void LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) override;
    void LiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                       std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void LiveDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                          std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    void LiveSystemInfoReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                velmora::ComRemoteSystemInfo* info) override;
    void LiveCameraInfoReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                const velmora::Variant& infos) override;
    void LiveCameraTitleReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::int16_t camera, std::string_view title) override;
    void LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::int16_t camera, std::int32_t status) override;
    void LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::int16_t camera,
                                  std::int32_t covertLevel) override;
    void LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::int16_t camera,
                                        bool available) override;
    void LiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int16_t camera,
                                          bool available) override;
    void LiveVoiceTransmissionReady() override;
    void LiveVoiceTransmissionStopped(std::int32_t reason) override;
    void PlaybackConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::uint32_t siteData, std::uint32_t siteCameraMask) override;
    void PlaybackDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                              std::uint32_t siteData, std::int32_t reason, std::int32_t error) override;
    void PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, velmora::ComRemoteSystemInfo* info) override;
    void PlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, const velmora::Variant& dates) override;
    void PlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID,
                                            const velmora::Variant& timeSlices) override;
    void PlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, velmora::OleDate from,
                                              velmora::OleDate to,
                                              const velmora::Variant& sectionList) override;
    void PlaybackTimeChanged(std::string_view siteName, std::string_view address, std::string_view siteID,
                             velmora::OleDate time) override;
    void PlaybackPaused(std::string_view siteName, std::string_view address, std::string_view siteID,
                        std::int32_t reason) override;
    void PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, const velmora::Variant& dates) override;
    void PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, bool hasPrevious, bool hasNext,
                                   const velmora::Variant& events) override;
    void PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, const velmora::Variant& dates) override;
    void PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, bool hasPrevious, bool hasNext,
                                    const velmora::Variant& events) override;
    // The preview is read in full before the call returns, so the caller may release the stream
    // right after. The handler itself runs later, from deliver().
    void PlaybackPlayStarted(std::string_view siteName, std::string_view address, std::string_view siteID,
                             std::int32_t type, velmora::ImageStream* preview) override;
    // May run on the media thread while the UI thread is inside another method of the same sink.
    // That works without a lock because it reads just _handler, which does not change after
    // construction; keep it so when adding members.
    void PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int16_t camera,
                                     std::string_view sentence) override;
    void PlaybackBackupProgress(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::int32_t percent) override;
    void PlaybackBackupCompleted(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::int32_t result) override;
    void PlaybackTextInReceived(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::string_view text, bool transactionStart, bool transactionEnd) override;
    void PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) override;
    void SetupConnected(std::string_view siteName, std::string_view address,
                        std::string_view siteID) override;
    void SetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::int32_t reason, std::int32_t error) override;
    void UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                              bool littleEndian) override;
    void UpgradeCompleted() override;
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override;
    void PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, const velmora::Variant& storages) override;
    void PlaybackStorageChanged() override;
    void ExportReceived(std::int16_t handle, std::int32_t fileType) override;
    void ImportReceived(std::int16_t handle) override;

private:
    // A reference cannot be reseated, so the sink serves one handler for its whole life.
    IMainEventHandler& _handler;
    // Used by the three posted events, possibly off the UI thread, so post() must be callable from
    // another thread.
    platform::IUiLoop& _loop;
};

}  // namespace monitor
