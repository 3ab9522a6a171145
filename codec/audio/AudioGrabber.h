#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/audio/IAudioGrabListener.h"
#include "kit/LoopingThread.h"
#include "mediaframe/CodecInfo.h"

namespace codec {

// Owns the capture thread that reads the default microphone for two-way voice.
//
// Destruction asks the thread to stop, waits for it when it runs, and deletes it; the
// listener must outlive the AudioGrabber.
class AudioGrabber {
public:
    class Grabber;

    explicit AudioGrabber(IAudioGrabListener& listener);
    ~AudioGrabber();
    AudioGrabber(const AudioGrabber&) = delete;
    AudioGrabber& operator=(const AudioGrabber&) = delete;

    // The capture thread, through which the owner starts, stops and joins the capture.
    Grabber& grabber() { return *_grabber; }

private:
    std::unique_ptr<Grabber> _grabber;
};

// The capture thread "AudioGrabber::Grabber". start() opens the default capture device and
// starts the thread, which hands the listener one chunk of samples at most once per period
// (the chunk's duration less 10 ms) whenever the device holds a whole chunk, and sleeps 10 ms
// whenever it reads nothing. Stopping is LoopingThread's: stop(), then join(); the thread's
// stop hook stops the capture, reads away what the device still holds (at most one capture
// buffer), and closes the device. A stopped grabber can be started again.
//
// Ticks and sleeps come from the process-wide clock (foundation/thread/Clock.h). The time of
// the last chunk read belongs to each grabber.
//
// The listener must outlive the Grabber. start() and the stop calls come from the owner's
// thread; only the capture thread reads the device and calls the listener.
class AudioGrabber::Grabber final : public netkit::LoopingThread {
public:
    // Bytes of the sample buffer, which one chunk must fit.
    static constexpr std::size_t kSampleBufferSize = 192000;

    explicit Grabber(IAudioGrabListener& listener);
    // Stops and joins the thread and closes a device still open.
    ~Grabber() override;

    // Starts capturing `format` (0 mono 8-bit, 1 mono 16-bit, 2 stereo 8-bit, any other
    // stereo 16-bit) at `rate` Hz in chunks of samplesPerChunk sample frames, handing the
    // listener codecInfo with each. Answers false, opening nothing and starting nothing, when
    // the rate or the chunk is 0, when a chunk exceeds the sample buffer, when the grabber is
    // already capturing, or when there is no capture device.
    bool start(int format, const CodecInfo& codecInfo, std::uint32_t rate, std::uint32_t samplesPerChunk);

    // The first half of start(): checks and opens the device, without starting the thread.
    // Tests then drive the thread's steps themselves (onStart, runOnce, onStop) on their own
    // thread; start() is open() followed by starting the thread.
    bool open(int format, const CodecInfo& codecInfo, std::uint32_t rate, std::uint32_t samplesPerChunk);

    // The thread's start hook, one step of its body, and its stop hook.
    void onStart() override;
    void runOnce() override;
    void onStop() override;

    // Milliseconds of sound in a chunk, set by open().
    std::uint32_t period() const { return _period; }
    // Whether a capture device is open. Read it from the owner's thread while the thread does
    // not run.
    bool hasDevice() const { return _device != nullptr; }
    // How many reads the latest stop hook made to empty the device.
    int drainReads() const { return _drainReads.load(std::memory_order_acquire); }

private:
    struct DeviceCloser {
        void operator()(ALCdevice* device) const { alcCaptureCloseDevice(device); }
    };

    IAudioGrabListener& _listener;
    std::unique_ptr<std::uint8_t[]> _samples;
    std::unique_ptr<ALCdevice, DeviceCloser> _device;
    std::uint32_t _chunk = 0;      // sample frames per chunk
    std::uint32_t _frameSize = 0;  // bytes per sample frame
    CodecInfo _codecInfo;
    std::uint32_t _period = 0;         // milliseconds per chunk
    std::uint32_t _lastChunkTick = 0;  // the tick of the last chunk read
    std::atomic<int> _drainReads{0};
};

}  // namespace codec
