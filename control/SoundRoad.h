#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/audio/IAudioGrabListener.h"
#include "control/ControlServices.h"
#include "control/SoundRoadContext.h"
#include "foundation/thread/Mutex.h"

namespace network {
struct VoiceReadyCommand;
struct VoiceStoppedCommand;
}  // namespace network

namespace velmora {

// The control's sound: the player of the selected camera's live or played sound, and two-way
// voice (the microphone's capture, encoded and sent to the recorder of the selected tile).
//
// Threads: the UI thread calls every member but the grabber's listener and the sound a media
// thread hands on, and builds and ends the grabber and the player with the control's Init and
// Cleanup; the recorder's voice notices reach it there through the control's UI loop. The live
// media thread calls playLive, the playback media thread playPlayback: both decode with the same
// tile's adapter, one at a time. stopLive comes on the UI thread. The capture thread calls
// onAudioGrabbed and reads only the voice's target: the holder of the voice mutex waits for that
// thread to end.
class SoundRoad final : public codec::IAudioGrabListener {
public:
    explicit SoundRoad(ISoundRoadContext& control);
    SoundRoad(const SoundRoad&) = delete;
    SoundRoad& operator=(const SoundRoad&) = delete;

    // The UI thread (asserted) for make, drop and the voice's changes below.
    // Init: the grabber, then the player at the control's volume and mute.
    void make(std::int16_t volume, bool muted);
    // Cleanup: the grabber, then the player (the capture was stopped before with stopVoice).
    void drop();
    // Any thread: set at Init and reset at Cleanup while no media thread runs.
    codec::AudioPlayer* player() { return _audioPlayer.get(); }

    // Any thread: under the voice mutex.
    // VoiceTransmission: true once the recorder took the voice and capture runs.
    bool transmitting() const;
    // The session voice runs to or was asked of; -1 when none.
    std::int32_t voiceHandle() const;
    // setVoiceTransmission: true asks the selected tile's recorder for voice, whose answer starts
    // the capture; false ends it and tells the host.
    void setTransmission(bool value);
    // The capture stops and the capture thread sends nothing more.
    void stopVoice();
    // Voice to the session ends with it, and the host hears so.
    void sessionLost(std::int32_t handle);
    // Cleanup's end: no session holds voice.
    void forgetVoice();

    // The live media thread (tests stand in for it from their own): plays the frame's sound of
    // the camera it names.
    void playLive(const codec::MediaFrame& frame);
    // The UI thread (asserted), when the selected tile's audio mask changes: the player stops.
    void stopLive();
    // The playback media thread (tests stand in for it from their own): plays the site camera's
    // sound of the frame and lets the media synchroniser know its time.
    void playPlayback(int siteCamera, const codec::MediaFrame& frame);

    // --- IAudioGrabListener (the capture thread; tests stand in for it from their own)
    void onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                        const codec::CodecInfo& codecInfo) override;

private:
    void routeVoiceNotices();
    void onVoiceReady(std::int32_t handle, const network::VoiceReadyCommand& ready);
    void onVoiceStopped(const network::VoiceStoppedCommand& stopped);
    // Decodes the frame's sound with the camera's adapter into the caller's buffer (each media
    // path keeps its own); length counts the bytes written. False when nothing is to be played.
    bool decodeAudio(int camera, const codec::MediaFrame& frame, std::span<std::uint8_t> buffer,
                     std::size_t& length);
    bool decodePlaybackAudio(int camera, const codec::MediaFrame& frame, std::size_t& length);

    ISoundRoadContext& _control;
    Owned<codec::AudioGrabber> _audioGrabber;
    Owned<codec::AudioPlayer> _audioPlayer;

    mutable foundation::Mutex _voiceMutex;
    bool _voiceTransmission GUARDED_BY(_voiceMutex) = false;
    std::int32_t _voiceHandle GUARDED_BY(_voiceMutex) = -1;
    // The session the capture thread sends to while voice runs, else -1. The capture thread
    // cannot take the voice mutex: its holder waits for that thread to end.
    std::atomic<std::int32_t> _voiceTarget{-1};
    // Live and playback sound of one camera number pick the same adapter's audio decoder, each
    // from its own media thread, and a decoder takes one thread at a time. Held from the pick
    // to the decode's end; nothing is taken inside it but the adapter's own slot lock.
    // lock rule: what it guards is the adapter's decoder, another object's.
    foundation::Mutex _soundDecodeMutex;
    // Each media path decodes into its own buffer; the capture thread encodes into its own.
    std::array<std::uint8_t, 32000> _liveAudioBuffer{};
    std::vector<std::uint8_t> _playbackAudioBuffer = std::vector<std::uint8_t>(32000);
    std::array<std::uint8_t, 50000> _voiceBuffer{};
};

}  // namespace velmora
