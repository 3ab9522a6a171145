#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/thread/Mutex.h"

namespace codec {

// Plays decoded sound: 16-bit mono PCM at 8000 Hz, queued block by block on one OpenAL source
// through a fixed set of 20 buffers that cycle between a free list and the source's queue, so
// that playing allocates nothing. At most 20 blocks are in flight; a block that finds no free
// buffer is dropped. After a gap the source starts again only once the caller's start
// threshold of blocks is queued.
//
// The player belongs to the OpenAL context that was current when it was built, and touches
// OpenAL only while that same context is current. A player built with no context current
// (a host without a sound device), or whose context is no longer current (OpenAL closed under
// it, or another context made current), is inert: it holds no OpenAL objects of the current
// context, drops every block, and stop() and setMuted() act on nothing but the flag; setVolume()
// still clamps and answers. The context should outlive the player; if it does not, the player's
// buffers are left to the device's own clean-up.
//
// play(), stop(), setMuted() and the queries may be called from any thread; the player's own
// mutex serialises them. setVolume() acts on the listener of the context, which every player
// of that context shares.
class AudioPlayer {
public:
    static constexpr std::size_t kBufferCount = 20;
    static constexpr ALsizei kSampleRate = 8000;

    // Takes the current context; generates the buffers and the source and sets them up as a
    // plain, non-positional voice with listener gain 1.0.
    AudioPlayer();
    // Deletes the source, then the buffers (a buffer still queued cannot be deleted), when the
    // player's context is current.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Recycles the buffers the source has finished, then queues the whole 16-bit samples of
    // pcm (an odd last byte is ignored) and starts the source when it is not playing and at
    // least startThreshold blocks are queued; a source that ran dry or was stopped waits,
    // initial again, for that many blocks. Answers whether the block was queued: false
    // while muted or inert, when no buffer is free, when the block holds no whole sample, or
    // when OpenAL refuses the data (the buffer then goes back to the free list).
    bool play(std::span<const std::uint8_t> pcm, int startThreshold);
    // Clamps volume to 0..100, sets the listener gain of the player's context to volume / 50
    // (0.0 to 2.0) and answers the clamped value.
    int setVolume(int volume);
    // Stops the source; its queued blocks are recycled by the next play(). Blocks still waiting
    // for the start threshold are dropped at once: they never play after the stop.
    void stop();
    // Keeps the flag; muting also stops the source as stop() does.
    void setMuted(bool muted);
    bool muted() const;

    // For tests and diagnostics. The source's state (AL_INITIAL, AL_PLAYING, AL_PAUSED or
    // AL_STOPPED), 0 when the player is inert; and how many buffers are on the free list,
    // 0 when inert.
    ALint sourceState() const;
    std::size_t freeBufferCount() const;

private:
    // Whether the player may touch OpenAL now: it has objects and its context is current.
    bool active() const;
    // stop() under the lock, on an active player.
    void halt();
    // Moves the buffers the source has finished from its queue to the free list.
    void recycle();
    void pushFree(ALuint buffer);

    mutable foundation::Mutex _mutex;
    ALCcontext* _context = nullptr;  // set once at construction; nullptr: inert for good
    bool _muted GUARDED_BY(_mutex) = false;
    ALuint _source = 0;
    std::array<ALuint, kBufferCount> _buffers{};
    // The free list, a ring in the order buffers came back; guarded by _mutex.
    std::array<ALuint, kBufferCount> _free{};
    std::size_t _freeHead = 0;
    std::size_t _freeCount = 0;
};

}  // namespace codec
