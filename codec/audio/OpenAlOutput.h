#pragma once

#include <AL/alc.h>

namespace codec {

// The process's sound output: opens the default OpenAL playback device, creates one context
// on it and makes that context current, for as long as the object lives. On a host without a
// sound device it opens nothing, says "OpenAL: no audio device." once on the debug trace and
// answers false from hasDevice(); players built then are inert (see AudioPlayer).
//
// Destruction makes no context current (when its own is), destroys the context and closes
// the device. Players of the context should be gone by then. Build and destroy it on one
// thread, before and after the threads that play.
class OpenAlOutput {
public:
    OpenAlOutput();
    ~OpenAlOutput();
    OpenAlOutput(const OpenAlOutput&) = delete;
    OpenAlOutput& operator=(const OpenAlOutput&) = delete;

    // Whether a device and its context are open.
    bool hasDevice() const { return _context != nullptr; }

private:
    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
};

}  // namespace codec
