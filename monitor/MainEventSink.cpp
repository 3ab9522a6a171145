/*
 * Passes the screen control's events on to the window's handler by two routes. Play start,
 * playback camera title and backup progress are copied into heap notices and posted to the UI
 * loop; when such a message comes back through deliver(), the handler is called with the notice.
 * The other events call the handler at once, on the caller's thread, with the arguments as they
 * came. The direct route queues nothing, so a direct event can overtake a posted one that was
 * fired earlier. A new posted event needs a notice type, a message number, a post and a case in
 * deliver().
 */
#include "monitor/MainEventSink.h"

#include <memory>

#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace monitor {

namespace {

// Ownership of the notice moves into the message payload, so the calling thread must not touch it
// afterwards. The compiler does not tie the message number to the notice type: the pair used here
// has to match the type that deliver() asks for under the same number.
template <class Notice>
void postNotice(platform::IUiLoop& loop, MainMessage message, std::unique_ptr<Notice> notice) {
    // The two zeros fill the message's plain arguments, which deliver() does not read; everything
    // the handler needs travels in the payload. messageId() gives the number that deliver() casts
    // back to MainMessage.
    loop.post(messageId(message), 0, 0, platform::makePayload(std::move(notice)));
}

}  // namespace

// The return value says whether the number belongs to this sink, not whether a handler ran: a
// known number with no readable payload still answers true. The handler borrows the notice from
// the message by const reference, so it should copy whatever it wants to keep.
bool MainEventSink::deliver(const platform::UiMessage& message) {
    switch (static_cast<MainMessage>(message.id)) {
        case MainMessage::playbackPlayStarted:
            // A null result skips the handler, which takes a reference and so needs a real notice.
            // The type asked for must be the one PlaybackPlayStarted posted.
            if (const auto* notice = message.payloadAs<PlayStartedNotice>()) {
                _handler.onPlaybackPlayStarted(*notice);
            }
            return true;
        case MainMessage::playbackCameraTitleChanged:
            if (const auto* notice = message.payloadAs<CameraTitleNotice>()) {
                _handler.onPlaybackCameraTitleChanged(*notice);
            }
            return true;
        case MainMessage::playbackBackupProgress:
            // Example: a progress event with percent 40 is posted with 40 in its notice, arrives
            // here and reaches the handler as notice.percent equal to 40, followed by a true
            // answer.
            if (const auto* notice = message.payloadAs<BackupProgressNotice>()) {
                _handler.onPlaybackBackupProgress(*notice);
            }
            return true;
        // Answering false leaves the message to the caller, so the window can share its loop with
        // messages of other kinds.
        default:
            return false;
    }
}

// Builds the notice completely before posting it, because the views and the preview stream may be
// gone by the time deliver() runs. The sink itself is not changed.
void MainEventSink::PlaybackPlayStarted(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::int32_t type,
                                        velmora::ImageStream* preview) {
    auto notice = std::make_unique<PlayStartedNotice>();
    // Assigning a string_view to a std::string copies the characters, which cuts the tie to the
    // caller's buffer. An empty view gives an empty string.
    notice->siteName = siteName;
    notice->address = address;
    notice->siteId = siteID;
    notice->type = type;
    // No stream leaves the optional empty, while a stream with no bytes gives a vector of size
    // zero, so a handler can tell the two apart.
    if (preview != nullptr) {
        const auto bytes = preview->bytes();
        // Builds the vector in place from the range, so the notice owns its bytes: 3 bytes in the
        // stream become a vector of size 3. The stream pointer itself is not kept.
        notice->preview.emplace(bytes.begin(), bytes.end());
    }
    // After this move notice is null here, so any new field has to be filled above this line.
    postNotice(_loop, MainMessage::playbackPlayStarted, std::move(notice));
}

// Carries no site texts, because the event itself gives just the camera and the title. The string
// is copied for the same reason as in PlaybackPlayStarted.
void MainEventSink::PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) {
    auto notice = std::make_unique<CameraTitleNotice>();
    notice->camera = camera;
    notice->title = title;
    postNotice(_loop, MainMessage::playbackCameraTitleChanged, std::move(notice));
}

// Each call posts its own notice and progress is not merged, so events with 10, 20 and 30 percent
// make three messages.
void MainEventSink::PlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::int32_t percent) {
    auto notice = std::make_unique<BackupProgressNotice>();
    notice->siteName = siteName;
    notice->address = address;
    notice->siteId = siteID;
    // Copied without a range check, so a value such as 120 or -1 would reach the handler
    // unchanged.
    notice->percent = percent;
    postNotice(_loop, MainMessage::playbackBackupProgress, std::move(notice));
}

// Direct route: the handler has finished by the time this returns to the control, so a slow
// handler holds up the control's event call. The coordinates go on unconverted.
void MainEventSink::CameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    _handler.onCameraClicked(camera, x, y);
}

void MainEventSink::CameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    _handler.onCameraDblClicked(camera, x, y);
}

void MainEventSink::CameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    _handler.onCameraRClicked(camera, x, y);
}

void MainEventSink::CameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    _handler.onCameraRDblClicked(camera, x, y);
}

void MainEventSink::CameraChanged(std::int16_t prevCamera, std::int16_t newCamera) {
    _handler.onCameraChanged(prevCamera, newCamera);
}

void MainEventSink::LayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) {
    _handler.onLayoutChanged(prevLayout, newLayout);
}

void MainEventSink::LiveConnected(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::uint32_t siteData,
                                  std::uint32_t siteCameraMask) {
    _handler.onLiveConnected(siteName, address, siteID, siteData, siteCameraMask);
}

void MainEventSink::LiveDisconnected(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                     std::int32_t error) {
    _handler.onLiveDisconnected(siteName, address, siteID, siteData, reason, error);
}

void MainEventSink::LiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    _handler.onLiveSystemInfoReceived(siteName, address, siteID, info);
}

// The Variant goes on by reference and unparsed, so decoding its content, and coping with
// unexpected content, falls to the handler.
void MainEventSink::LiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, const velmora::Variant& infos) {
    _handler.onLiveCameraInfoReceived(siteName, address, siteID, infos);
}

void MainEventSink::LiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera,
                                            std::string_view title) {
    _handler.onLiveCameraTitleReceived(siteName, address, siteID, camera, title);
}

void MainEventSink::LiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int16_t camera,
                                             std::int32_t status) {
    _handler.onLiveCameraStatusReceived(siteName, address, siteID, camera, status);
}

void MainEventSink::LiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int16_t camera,
                                             std::int32_t covertLevel) {
    _handler.onLiveCameraCovertReceived(siteName, address, siteID, camera, covertLevel);
}

void MainEventSink::LiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, std::int16_t camera,
                                                   bool available) {
    _handler.onLiveCameraPtzAvailableReceived(siteName, address, siteID, camera, available);
}

void MainEventSink::LiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, std::int16_t camera,
                                                     bool available) {
    _handler.onLiveCameraVoiceAvailableReceived(siteName, address, siteID, camera, available);
}

void MainEventSink::LiveVoiceTransmissionReady() {
    _handler.onLiveVoiceTransmissionReady();
}

void MainEventSink::LiveVoiceTransmissionStopped(std::int32_t reason) {
    _handler.onLiveVoiceTransmissionStopped(reason);
}

// The three site texts share one type, so the compiler does not check their order; keep name,
// address, id when changing any of these forwards.
void MainEventSink::PlaybackConnected(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, std::uint32_t siteData,
                                      std::uint32_t siteCameraMask) {
    _handler.onPlaybackConnected(siteName, address, siteID, siteData, siteCameraMask);
}

void MainEventSink::PlaybackDisconnected(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                         std::int32_t error) {
    _handler.onPlaybackDisconnected(siteName, address, siteID, siteData, reason, error);
}

void MainEventSink::PlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    _handler.onPlaybackSystemInfoReceived(siteName, address, siteID, info);
}

void MainEventSink::PlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                                      std::string_view siteID,
                                                      const velmora::Variant& dates) {
    _handler.onPlaybackRecordingCalendarReceived(siteName, address, siteID, dates);
}

void MainEventSink::PlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID,
                                                       const velmora::Variant& timeSlices) {
    _handler.onPlaybackRecordingTimeSliceReceived(siteName, address, siteID, timeSlices);
}

void MainEventSink::PlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                                         std::string_view siteID, velmora::OleDate from,
                                                         velmora::OleDate to,
                                                         const velmora::Variant& sectionList) {
    _handler.onPlaybackRecordingSectionListReceived(siteName, address, siteID, from, to, sectionList);
}

void MainEventSink::PlaybackTimeChanged(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, velmora::OleDate time) {
    _handler.onPlaybackTimeChanged(siteName, address, siteID, time);
}

// Direct, so a pause can be handled while a play-started notice posted shortly before is still
// waiting in the loop.
void MainEventSink::PlaybackPaused(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, std::int32_t reason) {
    _handler.onPlaybackPaused(siteName, address, siteID, reason);
}

void MainEventSink::PlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const velmora::Variant& dates) {
    _handler.onPlaybackEventCalendarReceived(siteName, address, siteID, dates);
}

void MainEventSink::PlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, bool hasPrevious, bool hasNext,
                                              const velmora::Variant& events) {
    _handler.onPlaybackEventListReceived(siteName, address, siteID, hasPrevious, hasNext, events);
}

void MainEventSink::PlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                   std::string_view siteID, const velmora::Variant& dates) {
    _handler.onPlaybackTextInCalendarReceived(siteName, address, siteID, dates);
}

void MainEventSink::PlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, bool hasPrevious, bool hasNext,
                                               const velmora::Variant& events) {
    _handler.onPlaybackTextInListReceived(siteName, address, siteID, hasPrevious, hasNext, events);
}

// Called directly even though it can come on the playback media thread, so the handler runs on
// that same thread. Routing it like the three posted events would need a notice that owns the
// sentence.
void MainEventSink::PlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, std::int16_t camera,
                                                std::string_view sentence) {
    _handler.onPlaybackGPSSentenceReceived(siteName, address, siteID, camera, sentence);
}

void MainEventSink::PlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int32_t result) {
    _handler.onPlaybackBackupCompleted(siteName, address, siteID, result);
}

void MainEventSink::PlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::string_view text,
                                           bool transactionStart, bool transactionEnd) {
    _handler.onPlaybackTextInReceived(siteName, address, siteID, text, transactionStart, transactionEnd);
}

void MainEventSink::SetupConnected(std::string_view siteName, std::string_view address,
                                   std::string_view siteID) {
    _handler.onSetupConnected(siteName, address, siteID);
}

void MainEventSink::SetupDisconnected(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, std::int32_t reason, std::int32_t error) {
    _handler.onSetupDisconnected(siteName, address, siteID, reason, error);
}

// The byte order flag is handed on together with the length; no value is swapped or decoded here.
void MainEventSink::UpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                         bool littleEndian) {
    _handler.onUpgradeReadyReceived(packageCode, packageInfoLength, littleEndian);
}

void MainEventSink::UpgradeCompleted() {
    _handler.onUpgradeCompleted();
}

void MainEventSink::UpgradeFailed(std::int32_t reason, std::int32_t error) {
    _handler.onUpgradeFailed(reason, error);
}

void MainEventSink::PlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, const velmora::Variant& storages) {
    _handler.onPlaybackStorageListReceived(siteName, address, siteID, storages);
}

void MainEventSink::PlaybackStorageChanged() {
    _handler.onPlaybackStorageChanged();
}

// The handle is passed on as a number; nothing is opened, read or closed here.
void MainEventSink::ExportReceived(std::int16_t handle, std::int32_t fileType) {
    _handler.onExportReceived(handle, fileType);
}

void MainEventSink::ImportReceived(std::int16_t handle) {
    _handler.onImportReceived(handle);
}

}  // namespace monitor
