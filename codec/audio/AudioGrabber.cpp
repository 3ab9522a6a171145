#include "codec/audio/AudioGrabber.h"

#include <algorithm>

#include "foundation/thread/Clock.h"
#include "foundation/thread/Thread.h"

namespace codec {

namespace {

constexpr std::uint32_t kIdleSleepMilliseconds = 10;

struct CaptureFormat {
    ALenum format;
    std::uint32_t frameSize;
};

CaptureFormat captureFormatOf(int format) {
    switch (format) {
        case 0:
            return {AL_FORMAT_MONO8, 1};
        case 1:
            return {AL_FORMAT_MONO16, 2};
        case 2:
            return {AL_FORMAT_STEREO8, 2};
        default:
            return {AL_FORMAT_STEREO16, 4};
    }
}

}  // namespace

AudioGrabber::AudioGrabber(IAudioGrabListener& listener) : _grabber(std::make_unique<Grabber>(listener)) {}

AudioGrabber::~AudioGrabber() {
    _grabber->stop();
    _grabber->join();
}

AudioGrabber::Grabber::Grabber(IAudioGrabListener& listener)
    : LoopingThread("AudioGrabber::Grabber"),
      _listener(listener),
      _samples(std::make_unique<std::uint8_t[]>(kSampleBufferSize)) {}

AudioGrabber::Grabber::~Grabber() {
    // The stop hook is this class's, so the thread must end while this part still exists.
    stop();
    join();
}

bool AudioGrabber::Grabber::start(int format, const CodecInfo& codecInfo, std::uint32_t rate,
                                  std::uint32_t samplesPerChunk) {
    if (!open(format, codecInfo, rate, samplesPerChunk)) {
        return false;
    }
    try {
        LoopingThread::start();
    } catch (...) {
        _device.reset();
        throw;
    }
    return true;
}

bool AudioGrabber::Grabber::open(int format, const CodecInfo& codecInfo, std::uint32_t rate,
                                 std::uint32_t samplesPerChunk) {
    // A rate of 0 has no period, and an empty chunk would be handed out without pause.
    if (rate == 0 || samplesPerChunk == 0) {
        return false;
    }
    const CaptureFormat capture = captureFormatOf(format);
    const std::uint64_t chunkBytes = std::uint64_t{samplesPerChunk} * capture.frameSize;
    if (chunkBytes > kSampleBufferSize) {
        return false;
    }
    // A second device would replace the first while the thread reads it.
    if (isRunning() || _device != nullptr) {
        return false;
    }

    const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    // The capture buffer holds chunk x frameSize sample frames, frameSize chunks.
    ALCdevice* device = alcCaptureOpenDevice(name, rate, capture.format, static_cast<ALCsizei>(chunkBytes));
    if (device == nullptr) {
        return false;
    }
    _device.reset(device);
    _chunk = samplesPerChunk;
    _frameSize = capture.frameSize;
    _codecInfo = codecInfo;
    _period = static_cast<std::uint32_t>(std::uint64_t{samplesPerChunk} * 1000 / rate);
    return true;
}

void AudioGrabber::Grabber::onStart() {
    if (_device != nullptr) {
        alcCaptureStart(_device.get());
    }
}

void AudioGrabber::Grabber::runOnce() {
    if (_device != nullptr) {
        ALCint available = 0;
        alcGetIntegerv(_device.get(), ALC_CAPTURE_SAMPLES, 1, &available);
        const std::uint32_t wait = _period > kIdleSleepMilliseconds ? _period - kIdleSleepMilliseconds : 0;
        const std::uint32_t now = foundation::getTickCount();
        if (available > 0 && static_cast<std::uint32_t>(available) >= _chunk &&
            foundation::tickDifference(_lastChunkTick, now) >= wait) {
            _lastChunkTick = now;
            alcCaptureSamples(_device.get(), _samples.get(), static_cast<ALCsizei>(_chunk));
            _listener.onAudioGrabbed(
                std::span<const std::uint8_t>(_samples.get(), std::size_t{_chunk} * _frameSize),
                static_cast<int>(_chunk), static_cast<int>(_frameSize), _codecInfo);
            return;
        }
    }
    foundation::Thread::sleep(kIdleSleepMilliseconds);
}

void AudioGrabber::Grabber::onStop() {
    if (_device == nullptr) {
        return;
    }
    ALCdevice* device = _device.get();
    alcCaptureStop(device);

    // An unpaced device goes on reporting millions of samples after the stop, and its count
    // falls only by what is read; so the count is taken once and at most one capture buffer
    // is read away.
    ALCint available = 0;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    const std::uint64_t captureBuffer = std::uint64_t{_chunk} * _frameSize;
    std::uint64_t remaining = std::min<std::uint64_t>(available > 0 ? available : 0, captureBuffer);
    const std::uint64_t piece = kSampleBufferSize / _frameSize;
    int reads = 0;
    while (remaining > 0) {
        const std::uint64_t frames = std::min(remaining, piece);
        alcGetError(device);
        alcCaptureSamples(device, _samples.get(), static_cast<ALCsizei>(frames));
        ++reads;
        if (alcGetError(device) != ALC_NO_ERROR) {
            break;  // the read brought nothing
        }
        remaining -= frames;
    }
    _drainReads.store(reads, std::memory_order_release);

    foundation::Thread::sleep(kIdleSleepMilliseconds);
    _device.reset();
}

}  // namespace codec
