/*
 * Plays a sound file through one OpenAL source that is made once and reused, while the buffer
 * behind it is replaced at each play. Without a current context or a source, _ready stays false
 * and every method does nothing.
 */
#include "notifier/qt/OpenAlEventSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <utility>

#include "foundation/Trace.h"
#include "notifier/WavReader.h"

namespace notifier {

OpenAlEventSound::OpenAlEventSound(std::filesystem::path file) : _file(std::move(file)) {
    if (alcGetCurrentContext() == nullptr) {
        foundation::tracePrint("NOTIFIER: no sound device, events are silent");
        return;
    }
    // Clears any earlier error, so that the check below judges only the making of the source.
    alGetError();
    alGenSources(1, &_source);
    _ready = alGetError() == AL_NO_ERROR;
}

OpenAlEventSound::~OpenAlEventSound() {
    if (_ready) {
        alSourceStop(_source);
        // OpenAL refuses to delete a buffer still attached to a source, so it is detached first.
        alSourcei(_source, AL_BUFFER, 0);
        alDeleteSources(1, &_source);
        if (_buffer != 0) {
            alDeleteBuffers(1, &_buffer);
        }
    }
}

bool OpenAlEventSound::playing() const {
    if (!_ready) {
        return false;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void OpenAlEventSound::play() {
    if (!_ready) {
        return;
    }
    WavSound sound;
    try {
        // The file is read before the source is touched, so an unreadable one leaves a sound
        // already playing alone.
        sound = WavReader::readFile(_file);
    } catch (const WavException& error) {
        foundation::traceObject(&error);
        return;
    }
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    if (_buffer != 0) {
        alDeleteBuffers(1, &_buffer);
        _buffer = 0;
    }
    alGetError();
    alGenBuffers(1, &_buffer);
    const ALenum format = sound.channels == 1
                              ? (sound.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                              : (sound.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // OpenAL copies the samples, so the local sound may go when this returns.
    alBufferData(_buffer, format, sound.samples.data(), static_cast<ALsizei>(sound.samples.size()),
                 static_cast<ALsizei>(sound.sampleRate));
    alSourcei(_source, AL_BUFFER, static_cast<ALint>(_buffer));
    alSourcePlay(_source);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        foundation::tracePrint("NOTIFIER: the event sound did not play (OpenAL error 0x%x)",
                               static_cast<unsigned>(error));
    }
}

}  // namespace notifier
