// The live sound of the control: the selected camera's audio played as it arrives, and the
// microphone's chunks encoded and sent to the recorder for two-way voice.
#include <algorithm>

#include "codec/CodecAdapter.h"
#include "codec/audio/AudioPlayer.h"
#include "control/VelmoraCtrl.h"
#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveRecords.h"

namespace velmora {

namespace {

// HiSilicon recorders send short blocks: playing starts once three are queued.
constexpr int kHiSiliconStartBlocks = 3;
constexpr int kOtherStartBlocks = 1;

codec::CodecInfo audioCodesOf(const codec::MediaFrame& frame) {
    codec::CodecInfo info;
    if (!frame.codecInfo(info) || info.chip() == 0)
        info = codec::CodecInfo(codec::CodecInfo::fourCC("HiSi"), codec::CodecInfo::fourCC("3510"));
    return info;
}

}  // namespace

bool VelmoraCtrl::decodeAudio(int camera, const codec::MediaFrame& frame, std::span<std::uint8_t> buffer,
                              std::size_t& length) {
    length = 0;
    if (camera < 0 || camera >= kCameraSlots)
        return false;
    auto& adapter = _codecAdapters[static_cast<std::size_t>(camera)];
    if (!adapter)
        return false;
    try {
        const foundation::MutexLock lock(_soundDecodeMutex);
        codec::IAudioDecoder* decoder = adapter->getAudioDecoder(audioCodesOf(frame));
        if (decoder == nullptr)
            return false;
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        return decoder->decodeAudio(frame, buffer, length) && length > 0;
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
        length = 0;
        return false;
    }
}

void VelmoraCtrl::onAudioFrame(int /*handle*/, const codec::MediaFrame& frame) {
    // The audio masks ask each recorder for the selected tile's camera only.
    const int camera = frame.channel();
    if (camera < 0 || !_audioPlayer)
        return;
    std::size_t length = 0;
    if (!decodeAudio(camera, frame, _liveAudioBuffer, length))
        return;
    const int threshold = codec::familyOf(audioCodesOf(frame)) == codec::CodecFamily::kHi3511
                              ? kHiSiliconStartBlocks
                              : kOtherStartBlocks;
    _audioPlayer->play(std::span<const std::uint8_t>(_liveAudioBuffer.data(), length), threshold);
}

void VelmoraCtrl::onAudioStopped(int /*handle*/, foundation::BitMask32 /*mask*/) {
    if (_audioPlayer)
        _audioPlayer->stop();
}

void VelmoraCtrl::onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                                 const codec::CodecInfo& codecInfo) {
    // The voice session is the selected tile's: selecting a tile of another site stops voice.
    const std::int32_t handle = _voiceTarget.load(std::memory_order_acquire);
    auto& adapter = _codecAdapters[0];
    if (handle == -1 || !adapter || !_liveClient || sampleCount <= 0 || frameSize <= 0)
        return;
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
        voice.length = static_cast<std::uint16_t>(std::min<int>(n, 0xFFFF));
        _liveClient->sendVoiceCommand(handle, voice);
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
    }
}

}  // namespace velmora
