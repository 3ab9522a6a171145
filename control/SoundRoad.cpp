// The sound of the control: the selected camera's live or played audio as it arrives, and the
// microphone's chunks encoded and sent to the recorder for two-way voice.
#include "control/SoundRoad.h"

#include <algorithm>

#include "codec/CodecAdapter.h"
#include "codec/IAudioDecoder.h"
#include "codec/MediaSyncher.h"
#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "control/ControlMappings.h"
#include "control/Velmora.h"
#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveClient.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"

namespace velmora {

namespace {

// HiSilicon recorders send short blocks: playing starts once three are queued.
constexpr int kHiSiliconStartBlocks = 3;
constexpr int kOtherStartBlocks = 1;

// Gives the codes that pick a live frame's decoder. A frame without codec info, or with chip 0,
// counts as HiSi/3510, so live decoding has a chip to go by. The playback path does not come
// through here and hands on whatever the frame says.
codec::CodecInfo audioCodesOf(const codec::MediaFrame& frame) {
    codec::CodecInfo info;
    if (!frame.codecInfo(info) || info.chip() == 0)
        info = codec::CodecInfo(codec::CodecInfo::fourCC("HiSi"), codec::CodecInfo::fourCC("3510"));
    return info;
}

// HiSilicon recorders need a few buffers queued before their played sound starts.
constexpr int kPlaybackHiSiliconThreshold = 3;

// Lists the chips by exact code, so one that is not named here starts playing with a single buffer
// queued. The caller handles chip 0 itself.
bool playbackIsHiSilicon(std::uint32_t chip) {
    using codec::CodecInfo;
    return chip == CodecInfo::fourCC("3510") || chip == CodecInfo::fourCC("3511") ||
           chip == CodecInfo::fourCC("3515") || chip == CodecInfo::fourCC("3520");
}

}  // namespace

SoundRoad::SoundRoad(ISoundRoadContext& control) : _control(control) {
    // The routes exist from construction, before make has built the grabber; onVoiceReady
    // therefore checks for the grabber itself.
    routeVoiceNotices();
}

void SoundRoad::make(std::int16_t volume, bool muted) {
    _control.uiThread().assertCurrent();
    // The grabber gets this road as its listener and delivers chunks to onAudioGrabbed.
    _audioGrabber = _control.services()->makeAudioGrabber(*this);
    _audioPlayer = _control.services()->makeAudioPlayer();
    if (_audioPlayer) {
        // A volume outside the range is pulled to its nearest end: 130 plays at 100, -5 at 0.
        _audioPlayer->setVolume(std::clamp<int>(volume, 0, 100));
        _audioPlayer->setMuted(muted);
    }
}

void SoundRoad::drop() {
    _control.uiThread().assertCurrent();
    _audioGrabber.reset();
    _audioPlayer.reset();
}

void SoundRoad::routeVoiceNotices() {
    using namespace network;
    // The message's wParam carries the session handle, which onVoiceReady compares with the
    // session voice was asked of. A message whose payload is of another type is ignored.
    _control.route(kLiveVoiceReady, [this](platform::UiMessage& m) {
        if (const auto* ready = m.payloadAs<VoiceReadyCommand>())
            onVoiceReady(static_cast<std::int32_t>(m.wParam), *ready);
    });
    _control.route(kLiveVoiceStopped, [this](platform::UiMessage& m) {
        if (const auto* stopped = m.payloadAs<VoiceStoppedCommand>())
            onVoiceStopped(*stopped);
    });
}

bool SoundRoad::decodeAudio(int camera, const codec::MediaFrame& frame, std::span<std::uint8_t> buffer,
                            std::size_t& length) {
    // Cleared before the first check, so every early return leaves the caller with 0 bytes.
    length = 0;
    if (camera < 0 || camera >= kCameraSlots)
        return false;
    codec::CodecAdapter* adapter = _control.liveCodecAdapter(camera);
    if (adapter == nullptr)
        return false;
    try {
        const foundation::MutexLock lock(_soundDecodeMutex);
        codec::IAudioDecoder* decoder = adapter->getAudioDecoder(audioCodesOf(frame));
        if (decoder == nullptr)
            return false;
        // The buffer is reused from frame to frame; clearing it keeps the previous frame's samples
        // out of whatever part the decoder does not write.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        // A decode that succeeds but yields no bytes counts as nothing to play.
        return decoder->decodeAudio(frame, buffer, length) && length > 0;
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
        // The decoder may have set a length before it threw.
        length = 0;
        return false;
    }
}

void SoundRoad::playLive(const codec::MediaFrame& frame) {
    // The audio masks ask each recorder for the selected tile's camera only.
    const int camera = frame.channel();
    // Only a negative camera is turned away here; decodeAudio checks the upper bound.
    if (camera < 0 || !_audioPlayer)
        return;
    std::size_t length = 0;
    if (!decodeAudio(camera, frame, _liveAudioBuffer, length))
        return;
    // The codes are worked out as for the decoder, fallback included, so the choice of decoder and
    // the number of blocks queued before playing rest on the same values.
    const int threshold = codec::familyOf(audioCodesOf(frame)) == codec::CodecFamily::kHi3511
                              ? kHiSiliconStartBlocks
                              : kOtherStartBlocks;
    _audioPlayer->play(std::span<const std::uint8_t>(_liveAudioBuffer.data(), length), threshold);
}

void SoundRoad::stopLive() {
    _control.uiThread().assertCurrent();
    if (_audioPlayer)
        _audioPlayer->stop();
}

void SoundRoad::onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                               const codec::CodecInfo& codecInfo) {
    // The voice session is the selected tile's: selecting a tile of another site stops voice.
    const std::int32_t handle = _voiceTarget.load(std::memory_order_acquire);
    // The encoder comes from tile 0's adapter whichever tile is selected; without that adapter no
    // voice is sent.
    codec::CodecAdapter* adapter = _control.liveCodecAdapter(0);
    network::LiveClient* client = _control.liveClient();
    // Requiring positive counts also keeps the casts below from turning a negative number into a
    // huge size.
    if (handle == -1 || adapter == nullptr || client == nullptr || sampleCount <= 0 || frameSize <= 0)
        return;
    // The chunk's size is samples times bytes per sample, capped at what was delivered: 160
    // samples of 2 bytes make 320, but a span of 300 gives 300. Without the cap, first() could
    // reach past the span.
    const std::size_t bytes =
        std::min(samples.size(), static_cast<std::size_t>(sampleCount) * static_cast<std::size_t>(frameSize));
    try {
        codec::IAudioEncoder* encoder = adapter->getAudioEncoder(codecInfo);
        if (encoder == nullptr)
            return;
        const int n = encoder->encodeAudio(samples.first(bytes), _voiceBuffer);
        if (n <= 0)
            return;
        network::VoiceData voice;
        voice.data = _voiceBuffer.data();
        // The length field has 16 bits. The cap keeps the cast from wrapping, as 65536 would
        // become 0.
        voice.length = static_cast<std::uint16_t>(std::min<int>(n, 0xFFFF));
        client->sendVoiceCommand(handle, voice);
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
    }
}

// Differs from decodeAudio: the camera's range is not checked here, the frame's codes get no
// fallback, and length is left for the caller to clear. A decode that yields 0 bytes still returns
// true.
bool SoundRoad::decodePlaybackAudio(int camera, const codec::MediaFrame& frame, std::size_t& length) {
    codec::CodecAdapter* adapter = _control.liveCodecAdapter(camera);
    if (adapter == nullptr)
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

void SoundRoad::playPlayback(int siteCamera, const codec::MediaFrame& frame) {
    std::size_t length = 0;
    if (!decodePlaybackAudio(siteCamera, frame, length) || !_audioPlayer)
        return;
    codec::CodecInfo info;
    frame.codecInfo(info);
    // A frame that names no chip is treated as HiSilicon and waits for 3 buffers, as chip 3520
    // does; a chip not on the list waits for 1.
    const bool hiSilicon = info.chip() == 0 || playbackIsHiSilicon(info.chip());
    _audioPlayer->play(std::span<const std::uint8_t>(_playbackAudioBuffer.data(), length),
                       hiSilicon ? kPlaybackHiSiliconThreshold : 1);
    // Pairs the clock's present tick with the frame's own time, once the sound is with the player.
    // A frame without a timestamp, or one that failed to decode, reports nothing.
    if (const auto timestamp = frame.timestampMicroseconds())
        codec::MediaSyncher::instance().audioArrived(foundation::processClock().tick(), *timestamp);
}

// ---------------------------------------------------------------- two-way voice

bool SoundRoad::transmitting() const {
    const foundation::MutexLock lock(_voiceMutex);
    return _voiceTransmission;
}

std::int32_t SoundRoad::voiceHandle() const {
    const foundation::MutexLock lock(_voiceMutex);
    return _voiceHandle;
}

// The handle, not the flag, decides what happens: true does nothing while a session is held, even
// one still waiting for its answer, and false does nothing when none is. False during that wait
// thus withdraws the request.
void SoundRoad::setTransmission(bool value) {
    _control.uiThread().assertCurrent();
    network::LiveClient* client = _control.liveClient();
    IVelmoraEvents* events = _control.events();
    const foundation::MutexLock lock(_voiceMutex);
    if (value && _voiceHandle == -1) {
        // With no live session selected this stays -1, so a later call with true tries again.
        _voiceHandle = _control.selectedLiveHandle();
        // The flag waits for the recorder's answer.
        if (_voiceHandle != -1 && client != nullptr)
            client->sendVoiceCommand(_voiceHandle,
                                     network::VoiceControlCommand(network::VoiceControlCommand::kInitiation));
    } else if (!value && _voiceHandle != -1) {
        // The finish goes out while the handle still names the session; it is cleared below.
        if (client != nullptr)
            client->sendVoiceCommand(_voiceHandle,
                                     network::VoiceControlCommand(network::VoiceControlCommand::kFinish));
        stopVoice();
        _voiceTransmission = false;
        _voiceHandle = -1;
        // Fired under the mutex, which the host may take again from its handler.
        if (events != nullptr)
            events->LiveVoiceTransmissionStopped(vlmVoiceStopFinish);
    }
}

void SoundRoad::stopVoice() {
    _control.uiThread().assertCurrent();
    // The target goes first: chunks that arrive while the capture winds down find -1 in
    // onAudioGrabbed and are dropped.
    _voiceTarget.store(-1, std::memory_order_release);
    if (_audioGrabber && _control.services())
        _control.services()->stopCapture(*_audioGrabber);
}

void SoundRoad::sessionLost(std::int32_t handle) {
    _control.uiThread().assertCurrent();
    const foundation::MutexLock lock(_voiceMutex);
    // Only the session that holds voice matters: with voice on 4, the loss of 7 changes nothing.
    // The test for -1 keeps an idle road from matching a handle of -1.
    if (_voiceHandle != -1 && _voiceHandle == handle) {
        // No finish is sent, as the session is gone. The state is cleared before the event, so a
        // host that asks from its handler sees voice ended.
        _voiceHandle = -1;
        _voiceTransmission = false;
        stopVoice();
        if (_control.events() != nullptr)
            _control.events()->LiveVoiceTransmissionStopped(vlmVoiceStopDisconnected);
    }
}

void SoundRoad::forgetVoice() {
    _control.uiThread().assertCurrent();
    const foundation::MutexLock lock(_voiceMutex);
    // Clears the state only: the capture, its target and the host are not touched, so stopVoice
    // has to come separately.
    _voiceHandle = -1;
    _voiceTransmission = false;
}

void SoundRoad::onVoiceReady(std::int32_t handle, const network::VoiceReadyCommand& ready) {
    // Codec numbers above 3 fall back to format 0: 2 stays 2, 7 becomes 0.
    const int format = ready.codec <= 3 ? ready.codec : 0;
    const int rate = mapping::sampleRateOfIndex(ready.rateIndex);
    codec::CodecInfo codecInfo;
    codecInfo.readFrom(std::span<const std::uint8_t, codec::CodecInfo::kSize>(ready.codecInfo));
    const foundation::MutexLock lock(_voiceMutex);
    // Drops a repeated answer, and one that comes too late: if the host ended voice while waiting,
    // the handle is already -1 and the capture must not start.
    if (_voiceTransmission || handle != _voiceHandle)
        return;
    bool started = false;
    if (_audioGrabber && _control.services()) {
        // The first chunk may come before start returns.
        _voiceTarget.store(handle, std::memory_order_release);
        try {
            // An exception leaves started false, so it ends in the same way as a refused start.
            started = _control.services()->startCapture(*_audioGrabber, format, codecInfo,
                                                        static_cast<std::uint32_t>(rate), ready.value);
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
        if (!started)
            _voiceTarget.store(-1, std::memory_order_release);
    }
    if (started) {
        // Set before the event, so the host's handler already reads voice as transmitting.
        _voiceTransmission = true;
        if (_control.events() != nullptr)
            _control.events()->LiveVoiceTransmissionReady();
        return;
    }
    // The recorder has accepted voice by now, so it is told to finish before the handle is given
    // up. A missing grabber ends here too, with the same reason for the host.
    if (network::LiveClient* client = _control.liveClient())
        client->sendVoiceCommand(_voiceHandle,
                                 network::VoiceControlCommand(network::VoiceControlCommand::kFinish));
    _voiceHandle = -1;
    if (_control.events() != nullptr)
        _control.events()->LiveVoiceTransmissionStopped(vlmVoiceStopNoCaptureDevice);
}

void SoundRoad::onVoiceStopped(const network::VoiceStoppedCommand& stopped) {
    const int reason = mapping::mapVoiceStopReason(stopped.reason);
    const foundation::MutexLock lock(_voiceMutex);
    // A stop notice that arrives after voice has ended here, for instance after
    // setTransmission(false), is dropped, so the host does not hear a second stop.
    if (_voiceHandle == -1)
        return;
    _voiceHandle = -1;
    _voiceTransmission = false;
    // Runs with the voice mutex held and waits for the capture thread, which is why onAudioGrabbed
    // reads the atomic target and never takes that mutex.
    stopVoice();
    if (_control.events() != nullptr)
        _control.events()->LiveVoiceTransmissionStopped(reason);
}

}  // namespace velmora
