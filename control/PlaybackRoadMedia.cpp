// What the control does with played media, on the playback media thread (or the local player
// thread): one tile per frame, decoded, held back by the media synchroniser, drawn, titled, and
// the first picture of a request handed to the host; the other answers go to the UI thread.
#include <algorithm>
#include <memory>
#include <string>

#include "codec/CodecAdapter.h"
#include "codec/IAudioDecoder.h"
#include "codec/MediaSyncher.h"
#include "codec/audio/AudioPlayer.h"
#include "control/CameraFrameState.h"
#include "control/DvrStatus.h"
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
// HiSilicon recorders need a few buffers queued before their sound starts.
constexpr int kPlaybackHiSiliconThreshold = 3;

screen::YuvPlanes playbackPicture(const codec::VideoPlanes& planes, const codec::MediaFrame& frame) {
    const int w = frame.width(), h = frame.height();
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    return screen::YuvPlanes{{planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
}

int lowestPlaybackTile(foundation::BitMask<8> tiles) {
    for (int n = 0; n < VelmoraCtrl::kCameraSlots; ++n) {
        if (tiles.isSet(static_cast<std::size_t>(n)))
            return n;
    }
    return -1;
}

bool playbackIsHiSilicon(std::uint32_t chip) {
    using codec::CodecInfo;
    return chip == CodecInfo::fourCC("3510") || chip == CodecInfo::fourCC("3511") ||
           chip == CodecInfo::fourCC("3515") || chip == CodecInfo::fourCC("3520");
}

}  // namespace

void VelmoraCtrl::applyPlaybackTitle(std::int32_t handle, int n, const codec::MediaFrame& frame) {
    const std::string carried = frame.titleText();
    if (carried.empty() || !_screen)
        return;
    const QString title =
        QString::fromUtf8(foundation::cutUtf16Units(foundation::repairUtf8(carried), kPlaybackTitleUnits));
    bool changed = false;
    {
        const foundation::MutexLock lock(_screenMutex);
        if (_playbackTable.getCameraScreenMask(handle, frame.channel()).isSet(static_cast<std::size_t>(n)) &&
            _screen->cameraTitle(n) != title) {
            _screen->setCameraTitle(n, title);
            changed = true;
        }
    }
    // Fired after the mutex is released: the host's handler may query the control.
    if (changed && _events != nullptr)
        _events->PlaybackCameraTitleChanged(static_cast<std::int16_t>(n), title.toStdString());
}

void VelmoraCtrl::videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) {
    if (!_screen)
        return;
    // Only the lowest tile that shows the camera is served.
    const int n = lowestPlaybackTile(_playbackTable.getCameraScreenMask(handle, frame.channel()));
    if (n < 0 || n >= _screen->cameraCount())
        return;
    CameraFrameState* state = playbackFrameState(n);
    if (state == nullptr)
        return;
    if (!_screen->tile(n).isVisible() ||
        _screen->tile(n).state().connectionState != screen::CameraLayer::kConnected) {
        state->reset();
        return;
    }
    if (state->waitingForKey()) {
        if (!frame.isKeyFrame())
            return;
        state->setWaitingForKey(false);
    }
    codec::VideoPlanes planes;
    if (!decodeVideo(VideoRoad::kPlayback, frame, n, planes)) {
        state->setWaitingForKey(true);
        return;
    }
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
            const std::int32_t lead = _liveLeadMs.load(std::memory_order_acquire);
            const std::int64_t wait = std::min<std::int64_t>(std::int64_t{delay} + lead, kMaxPlaybackWaitMs);
            if (wait > 0)
                clock.sleep(static_cast<std::uint32_t>(wait));
        }
        applyPlaybackTitle(handle, n, frame);
        {
            const foundation::MutexLock lock(_screenMutex);
            // The host may have moved the camera while the picture waited.
            if (_playbackTable.getCameraScreenMask(handle, frame.channel())
                    .isSet(static_cast<std::size_t>(n))) {
                _screen->setCameraTime(frame.dateTime(), n);
                _screen->drawCameraImage(n, playbackPicture(planes, frame));
            }
        }
        completePlayStart(planes, frame);
        if (timestamp)
            syncher.videoShown(clock.tick(), *timestamp);
    }
    const std::string sentence = frame.gpsSentence();
    if (!sentence.empty() && _events != nullptr)
        _events->PlaybackGPSSentenceReceived({}, {}, {}, static_cast<std::int16_t>(frame.channel()),
                                             foundation::repairUtf8(sentence));
}

void VelmoraCtrl::completePlayStart(const codec::VideoPlanes& planes, const codec::MediaFrame& frame) {
    auto notice = _playStartBuffer.takeNotice();
    if (!notice)
        return;
    const Ref<ImageStream> stream =
        _playStartBuffer.makeJpegStream(planes.y, planes.u, planes.v, frame.width(), frame.height());
    const std::int32_t type = notice->playType == network::PlayRequest::kStep   ? vlmPlayTypeStep
                              : notice->playType == network::PlayRequest::kJump ? vlmPlayTypeJump
                                                                                : vlmPlayTypePlay;
    if (_events != nullptr)
        _events->PlaybackPlayStarted(notice->siteName, notice->address, notice->siteId, type, stream.get());
}

void VelmoraCtrl::playStarted(int handle, int playType) {
    _playKind.store(playType, std::memory_order_release);
    if (playType == network::PlayRequest::kJump && _screen)
        _screen->resetCameras(0x40);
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

void VelmoraCtrl::playbackStopped(int handle, int reason) {
    if (reason == network::kStopNotFound && _screen)
        _screen->resetCameras(0);
    if (_services)
        _services->uiLoop().post(network::kPlaybackPlayStopped, handle, reason);
}

void VelmoraCtrl::sectionListReceived(int handle, foundation::BitMask32 mask,
                                      const foundation::Interval& interval,
                                      const std::vector<std::uint32_t>& sections) {
    auto notice = std::make_unique<RecordingSectionListNotice>();
    notice->channelMask = mask;
    notice->range = interval;
    notice->sectionIds.reserve(sections.size());
    for (const std::uint32_t id : sections)
        notice->sectionIds.push_back(static_cast<std::int32_t>(id));
    if (_services)
        _services->uiLoop().post(network::kPlaybackSectionList, handle, 0,
                                 platform::makePayload(std::move(notice)));
}

void VelmoraCtrl::textInReceived(int handle, const codec::TextInFrame& frame) {
    // The UI thread gets a copy of its own, made through the frame's stored form.
    std::uint8_t bytes[codec::TextInFrame::kSize] = {};
    foundation::Buffer buffer(bytes, sizeof bytes);
    frame.write(buffer);
    auto copy = std::make_unique<codec::TextInFrame>();
    foundation::Buffer reading(bytes, sizeof bytes);
    copy->read(reading);
    if (_services)
        _services->uiLoop().post(network::kPlaybackTextInReceived, handle, 0,
                                 platform::makePayload(std::move(copy)));
}

void VelmoraCtrl::channelMaskChanged(int /*handle*/, foundation::BitMask32 /*mask*/) {}

bool VelmoraCtrl::decodePlaybackAudio(int camera, const codec::MediaFrame& frame, std::size_t& length) {
    if (camera < 0 || camera >= kCameraSlots)
        return false;
    auto& adapter = _codecAdapters[static_cast<std::size_t>(camera)];
    if (!adapter)
        return false;
    codec::CodecInfo info;
    frame.codecInfo(info);
    try {
        const foundation::MutexLock lock(_soundDecodeMutex);
        codec::IAudioDecoder* decoder = adapter->getAudioDecoder(info);
        if (decoder == nullptr)
            return false;
        std::fill(_playbackAudioBuffer.begin(), _playbackAudioBuffer.end(), std::uint8_t{0});
        return decoder->decodeAudio(frame, _playbackAudioBuffer, length);
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
        return false;
    }
}

void VelmoraCtrl::audioReceived(int /*handle*/, const codec::MediaFrame& frame) {
    const std::int32_t s = _playbackTable.getSiteCamera(_camera);
    if (s < 0)
        return;
    const unsigned bit = static_cast<unsigned>(s % 32);
    if (frame.hasExtension(4)) {
        if (!frame.secondMask().isSet(bit))
            return;
    } else if (frame.channel() != s) {
        return;
    }
    std::size_t length = 0;
    if (!decodePlaybackAudio(s, frame, length) || !_audioPlayer)
        return;
    codec::CodecInfo info;
    frame.codecInfo(info);
    const bool hiSilicon = info.chip() == 0 || playbackIsHiSilicon(info.chip());
    _audioPlayer->play(std::span<const std::uint8_t>(_playbackAudioBuffer.data(), length),
                       hiSilicon ? kPlaybackHiSiliconThreshold : 1);
    if (const auto timestamp = frame.timestampMicroseconds())
        codec::MediaSyncher::instance().audioArrived(foundation::processClock().tick(), *timestamp);
}

}  // namespace velmora
