// What the control does with played media, on the playback media thread (or the local player
// thread): one tile per frame, decoded, held back by the media synchroniser, drawn, titled, and
// the first picture of a request handed to the host; the other answers go to the UI thread.
#include <algorithm>
#include <memory>
#include <string>

#include "codec/MediaSyncher.h"
#include "control/CameraFrameState.h"
#include "control/DvrStatus.h"
#include "control/PlaybackRoad.h"
#include "control/VelmoraCtrl.h"
#include "foundation/Buffer.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/protocol/playback/PlaybackStopCodes.h"
#include "screen/Screen.h"

namespace velmora {

namespace {

// The longest a picture is held back for its time.
constexpr std::int32_t kMaxPlaybackWaitMs = 1000;
// A camera title as a tile shows it.
constexpr std::size_t kPlaybackTitleUnits = 32;

int lowestPlaybackTile(foundation::BitMask<8> tiles) {
    for (int n = 0; n < kCameraSlots; ++n) {
        if (tiles.isSet(static_cast<std::size_t>(n)))
            return n;
    }
    return -1;
}

}  // namespace

void PlaybackRoad::applyPlaybackTitle(std::int32_t handle, int n, const codec::MediaFrame& frame) {
    const std::string carried = frame.titleText();
    if (carried.empty() || !_control.screen())
        return;
    const QString title =
        QString::fromUtf8(foundation::cutUtf16Units(foundation::repairUtf8(carried), kPlaybackTitleUnits));
    bool changed = false;
    {
        const foundation::MutexLock lock(_control.screenMutex());
        if (_playbackTable.getCameraScreenMask(handle, frame.channel()).isSet(static_cast<std::size_t>(n)) &&
            _control.screen()->cameraTitle(n) != title) {
            _control.screen()->setCameraTitle(n, title);
            changed = true;
        }
    }
    // Fired after the mutex is released: the host's handler may query the control.
    if (changed) {
        _control.fireEvent([&](IVelmoraEvents& events) {
            events.PlaybackCameraTitleChanged(static_cast<std::int16_t>(n), title.toStdString());
        });
    }
}

void PlaybackRoad::videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) {
    if (!_control.screen())
        return;
    // Only the lowest tile that shows the camera is served.
    const int n = lowestPlaybackTile(_playbackTable.getCameraScreenMask(handle, frame.channel()));
    if (n < 0 || n >= _control.screen()->cameraCount())
        return;
    CameraFrameState* state = frameState(n);
    if (state == nullptr)
        return;
    codec::VideoPlanes planes;
    if (!state->decodeFor(_control.screen()->tile(n), codecAdapter(n), frame, planes))
        return;
    if (!positionFrame) {
        // Decoded for the pictures that follow, not shown.
        applyPlaybackTitle(handle, n, frame);
        if (_playKind.load(std::memory_order_acquire) != network::PlayRequest::kJump)
            return;
    } else {
        auto& syncher = codec::MediaSyncher::instance();
        auto& clock = foundation::processClock();
        const auto timestamp = frame.timestampMicroseconds();
        if (timestamp) {
            const std::int32_t delay = syncher.videoDelay(clock.tick(), *timestamp, speed);
            const std::int32_t lead = _control.liveLeadMs();
            const std::int64_t wait = std::min<std::int64_t>(std::int64_t{delay} + lead, kMaxPlaybackWaitMs);
            if (wait > 0)
                clock.sleep(static_cast<std::uint32_t>(wait));
        }
        applyPlaybackTitle(handle, n, frame);
        {
            const foundation::MutexLock lock(_control.screenMutex());
            // The host may have moved the camera while the picture waited.
            if (_playbackTable.getCameraScreenMask(handle, frame.channel())
                    .isSet(static_cast<std::size_t>(n))) {
                _control.screen()->setCameraTime(frame.dateTime(), n);
                _control.screen()->drawCameraImage(n, tilePicture(planes, frame));
            }
        }
        completePlayStart(planes, frame);
        if (timestamp)
            syncher.videoShown(clock.tick(), *timestamp);
    }
    const std::string sentence = frame.gpsSentence();
    if (!sentence.empty()) {
        _control.fireEvent([&](IVelmoraEvents& events) {
            events.PlaybackGPSSentenceReceived({}, {}, {}, static_cast<std::int16_t>(frame.channel()),
                                               foundation::repairUtf8(sentence));
        });
    }
}

void PlaybackRoad::completePlayStart(const codec::VideoPlanes& planes, const codec::MediaFrame& frame) {
    auto notice = _playStartBuffer.takeNotice();
    if (!notice)
        return;
    const Ref<ImageStream> stream =
        _playStartBuffer.makeJpegStream(planes.y, planes.u, planes.v, frame.width(), frame.height());
    const std::int32_t type = notice->playType == network::PlayRequest::kStep   ? vlmPlayTypeStep
                              : notice->playType == network::PlayRequest::kJump ? vlmPlayTypeJump
                                                                                : vlmPlayTypePlay;
    _control.fireEvent([&](IVelmoraEvents& events) {
        events.PlaybackPlayStarted(notice->siteName, notice->address, notice->siteId, type, stream.get());
    });
}

void PlaybackRoad::resetPlayedTiles(int flags) {
    if (!_control.screen())
        return;
    // A change of the screen as the UI thread's are, so that a layout change or a swap of tiles
    // and what the media thread draws with the tables never see the reset half done.
    const foundation::MutexLock lock(_control.screenMutex());
    _control.screen()->resetCameras(flags);
}

void PlaybackRoad::playStarted(int handle, int playType) {
    _playKind.store(playType, std::memory_order_release);
    if (playType == network::PlayRequest::kJump)
        resetPlayedTiles(0x40);
    auto notice = std::make_unique<PlayStartNotice>();
    notice->handle = handle;
    notice->playType = playType;
    notice->siteName = _playbackTable.getSiteNameByHandle(handle);
    notice->siteId = _playbackTable.getSiteIdByHandle(handle);
    notice->address = _playbackTable.getTargetByHandle(handle).host();
    _playStartBuffer.storeNotice(std::move(notice));
    codec::MediaSyncher::instance().reset(codec::MediaSyncher::kAudioClock |
                                          codec::MediaSyncher::kVideoClock);
}

void PlaybackRoad::playbackStopped(int handle, int reason) {
    if (reason == network::kStopNotFound)
        resetPlayedTiles(0);
    // Read inside the client's delivery of the notice (also when a backup passes it on from
    // there), where its number is the one in delivery.
    const network::PlaybackClient* from = noticeClient(handle);
    const std::uint32_t number = from != nullptr ? from->stopNoticeInDelivery() : 0;
    if (_control.services())
        _control.services()->uiLoop().post(network::kPlaybackPlayStopped, handle, reason,
                                           platform::makePayload(std::make_unique<std::uint32_t>(number)));
}

void PlaybackRoad::sectionListReceived(int handle, foundation::BitMask32 mask,
                                       const foundation::Interval& interval,
                                       const std::vector<std::uint32_t>& sections) {
    auto notice = std::make_unique<RecordingSectionListNotice>();
    notice->channelMask = mask;
    notice->range = interval;
    notice->sectionIds.reserve(sections.size());
    for (const std::uint32_t id : sections)
        notice->sectionIds.push_back(static_cast<std::int32_t>(id));
    if (_control.services())
        _control.services()->uiLoop().post(network::kPlaybackSectionList, handle, 0,
                                           platform::makePayload(std::move(notice)));
}

void PlaybackRoad::textInReceived(int handle, const codec::TextInFrame& frame) {
    // The UI thread gets a copy of its own, made through the frame's stored form.
    std::uint8_t bytes[codec::TextInFrame::kSize] = {};
    foundation::Buffer buffer(bytes, sizeof bytes);
    frame.write(buffer);
    auto copy = std::make_unique<codec::TextInFrame>();
    foundation::Buffer reading(bytes, sizeof bytes);
    copy->read(reading);
    if (_control.services())
        _control.services()->uiLoop().post(network::kPlaybackTextInReceived, handle, 0,
                                           platform::makePayload(std::move(copy)));
}

void PlaybackRoad::channelMaskChanged(int /*handle*/, foundation::BitMask32 /*mask*/) {}

void PlaybackRoad::audioReceived(int /*handle*/, const codec::MediaFrame& frame) {
    const std::int32_t s = _playbackTable.getSiteCamera(_control.Camera());
    if (s < 0)
        return;
    const unsigned bit = static_cast<unsigned>(s % 32);
    if (frame.hasExtension(4)) {
        if (!frame.secondMask().isSet(bit))
            return;
    } else if (frame.channel() != s) {
        return;
    }
    _control.sound().playPlayback(s, frame);
}

}  // namespace velmora
