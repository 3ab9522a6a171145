#pragma once

#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES  // the loopback functions are called by name
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace codec::testing {

// An OpenAL device that plays into memory: a loopback device rendering 16-bit mono at 8000 Hz
// whose context is made current on construction. render(n) advances playback by exactly n
// sample frames and answers them. With ALSOFT_CONF naming a file that turns dithering and the
// output limiter off, the rendered samples are the queued ones, bit for bit.
class LoopbackDevice {
public:
    LoopbackDevice() {
        _device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (_device == nullptr) {
            throw std::runtime_error("no loopback device");
        }
        _context = createContext();
        alcMakeContextCurrent(_context);
    }
    ~LoopbackDevice() {
        releaseContext();
        alcCloseDevice(_device);
    }
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    // Another context of the same format on this device, not made current; the caller destroys it.
    ALCcontext* createContext() {
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_MONO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,
                                     8000,
                                     0};
        ALCcontext* context = alcCreateContext(_device, attributes);
        if (context == nullptr) {
            throw std::runtime_error("no loopback context");
        }
        return context;
    }

    std::vector<std::int16_t> render(std::size_t frames) {
        std::vector<std::int16_t> samples(frames);
        alcRenderSamplesSOFT(_device, samples.data(), static_cast<ALCsizei>(frames));
        return samples;
    }
    std::vector<std::uint8_t> renderBytes(std::size_t frames) {
        const std::vector<std::int16_t> samples = render(frames);
        std::vector<std::uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }

    // Makes no context current (when the device's is) and destroys the context; the device
    // stays open.
    void releaseContext() {
        if (_context == nullptr) {
            return;
        }
        if (alcGetCurrentContext() == _context) {
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(_context);
        _context = nullptr;
    }

    ALCdevice* device() const { return _device; }
    ALCcontext* context() const { return _context; }

private:
    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
};

}  // namespace codec::testing
