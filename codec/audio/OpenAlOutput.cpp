#include "codec/audio/OpenAlOutput.h"

#include "foundation/Trace.h"

namespace codec {

OpenAlOutput::OpenAlOutput() {
    _device = alcOpenDevice(nullptr);
    if (_device != nullptr) {
        _context = alcCreateContext(_device, nullptr);
        if (_context == nullptr) {
            alcCloseDevice(_device);
            _device = nullptr;
        } else {
            alcMakeContextCurrent(_context);
        }
    }
    if (_context == nullptr) {
        foundation::tracePrint("OpenAL: no audio device.");
    }
}

OpenAlOutput::~OpenAlOutput() {
    if (_context == nullptr) {
        return;
    }
    if (alcGetCurrentContext() == _context) {
        alcMakeContextCurrent(nullptr);
    }
    alcDestroyContext(_context);
    alcCloseDevice(_device);
}

}  // namespace codec
