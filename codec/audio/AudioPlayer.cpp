#include "codec/audio/AudioPlayer.h"

#include <algorithm>
#include <limits>

namespace codec {

using foundation::MutexLock;

AudioPlayer::AudioPlayer() {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) {
        return;
    }
    // With no usable context OpenAL leaves out-parameters as they were, so each starts at the
    // null name.
    std::array<ALuint, kBufferCount> buffers{};
    ALuint source = 0;
    alGetError();
    alGenBuffers(static_cast<ALsizei>(kBufferCount), buffers.data());
    if (alGetError() != AL_NO_ERROR) {
        return;
    }
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(static_cast<ALsizei>(kBufferCount), buffers.data());
        return;
    }

    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alDistanceModel(AL_NONE);

    const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    alListenerf(AL_GAIN, 1.0f);

    _context = context;
    _source = source;
    _buffers = buffers;
    for (ALuint buffer : _buffers) {
        pushFree(buffer);
    }
}

AudioPlayer::~AudioPlayer() {
    MutexLock lock(_mutex);
    if (!active()) {
        return;
    }
    // Deleting the source releases its queue, which frees the buffers for deletion.
    alDeleteSources(1, &_source);
    alDeleteBuffers(static_cast<ALsizei>(kBufferCount), _buffers.data());
}

bool AudioPlayer::play(std::span<const std::uint8_t> pcm, int startThreshold) {
    MutexLock lock(_mutex);
    if (!active()) {
        return false;
    }
    recycle();
    if (_muted || _freeCount == 0) {
        return false;
    }
    // OpenAL refuses a byte count that is not whole samples, and a refused buffer would keep
    // its previous block.
    const std::size_t bytes = pcm.size() & ~std::size_t{1};
    if (bytes == 0 || bytes > static_cast<std::size_t>(std::numeric_limits<ALsizei>::max())) {
        return false;
    }

    const ALuint buffer = _free[_freeHead];
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(bytes), kSampleRate);
    // The error is not cleared beforehand: one left by another call on this context costs
    // this block, no more, and is cleared by the reading.
    if (alGetError() != AL_NO_ERROR) {
        return false;  // the buffer stays first on the free list
    }
    alSourceQueueBuffers(_source, 1, &buffer);
    ALint queued = 0;
    ALint state = 0;
    alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    // Every buffer off the free list is on the queue, so a refused queueing shows in its length.
    if (queued < 0 || static_cast<std::size_t>(queued) <= kBufferCount - _freeCount) {
        return false;
    }
    _freeHead = (_freeHead + 1) % kBufferCount;
    --_freeCount;
    if (state != AL_PLAYING) {
        if (queued >= startThreshold) {
            alSourcePlay(_source);
        } else if (state == AL_STOPPED) {
            // OpenAL counts every buffer on a stopped source as processed, so the next play
            // would recycle this block unplayed and the queue would never reach the threshold
            // after a gap. Rewinding makes the source initial again with its queue pending.
            alSourceRewind(_source);
        }
    }
    return true;
}

int AudioPlayer::setVolume(int volume) {
    const int clamped = std::clamp(volume, 0, 100);
    if (active()) {
        alListenerf(AL_GAIN, static_cast<ALfloat>(clamped) / 50.0f);
    }
    return clamped;
}

void AudioPlayer::stop() {
    MutexLock lock(_mutex);
    if (active()) {
        halt();
    }
}

void AudioPlayer::setMuted(bool muted) {
    MutexLock lock(_mutex);
    _muted = muted;
    if (muted && active()) {
        halt();
    }
}

bool AudioPlayer::muted() const {
    MutexLock lock(_mutex);
    return _muted;
}

ALint AudioPlayer::sourceState() const {
    MutexLock lock(_mutex);
    if (!active()) {
        return 0;
    }
    ALint state = 0;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state;
}

std::size_t AudioPlayer::freeBufferCount() const {
    MutexLock lock(_mutex);
    return active() ? _freeCount : 0;
}

bool AudioPlayer::active() const {
    return _context != nullptr && alcGetCurrentContext() == _context;
}

void AudioPlayer::halt() {
    ALint state = 0;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    if (state != AL_INITIAL) {
        alSourceStop(_source);
        return;
    }
    // Blocks waiting for the threshold: stopping leaves an initial source as it is, so they
    // would never count as processed and would play after the stop. Detaching the queue
    // takes every one of them back.
    alSourcei(_source, AL_BUFFER, 0);
    ALint queued = -1;
    alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
    if (queued != 0) {
        return;
    }
    _freeHead = 0;
    _freeCount = 0;
    for (ALuint buffer : _buffers) {
        pushFree(buffer);
    }
}

void AudioPlayer::recycle() {
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;  // the null name: nothing came back
        alSourceUnqueueBuffers(_source, 1, &buffer);
        if (buffer == 0) {
            break;
        }
        pushFree(buffer);
    }
}

void AudioPlayer::pushFree(ALuint buffer) {
    if (_freeCount == kBufferCount) {
        return;
    }
    _free[(_freeHead + _freeCount) % kBufferCount] = buffer;
    ++_freeCount;
}

}  // namespace codec
