#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/BitMask.h"
#include "foundation/thread/Mutex.h"
#include "network/protocol/playback/PlaybackRecords.h"

namespace codec {
class MediaFrame;
}

namespace network {

class PlaybackStateMachine;

// The request a playback state holds.
struct PlaybackCommand {
    enum Kind : int { kPlay = 0, kJumpToPosition = 1, kJumpToEvent = 2, kJumpToMediaId = 3 };

    int kind = kPlay;
    PlayRequest playRequest;            // kind 0
    MediaPosition position;             // kinds 1 and 2
    std::uint64_t value = 0;            // kind 1: the time; kind 3: the media id
    std::uint32_t source = 0;           // kind 3
    foundation::BitMask32 channelMask;  // kinds 2 and 3

    bool isJump() const { return kind != kPlay; }
    bool operator==(const PlaybackCommand&) const = default;
};

// What the states ask of the client that owns the machine. Every operation runs with the
// machine's mutex held.
class IPlaybackStateMachineContext {
public:
    virtual ~IPlaybackStateMachineContext() = default;

    virtual void issueRequest(PlaybackStateMachine& machine, const PlaybackCommand& command) = 0;
    // Pause at the last known position.
    virtual void requestStop(PlaybackStateMachine& machine) = 0;
    // Go on from the last known position with another channel mask; false when no position is
    // known and nothing was asked for.
    virtual bool resume(PlaybackStateMachine& machine, foundation::BitMask32 mask) = 0;
    virtual void notifyPlayStarted(PlaybackStateMachine& machine, const PlaybackCommand& command) = 0;
    virtual void notifyStopped(PlaybackStateMachine& machine, int reason) = 0;
    virtual void notifyChannelMaskChanged(PlaybackStateMachine& machine, foundation::BitMask32 mask) = 0;
    virtual void setCurrentRequest(PlaybackStateMachine& machine, const PlayRequest& request) = 0;
};

// One state of the machine; its class is its identity. The events do nothing unless a state
// says otherwise; the base answers connected, disconnected and storageChangeRequested.
class PlaybackState {
public:
    explicit PlaybackState(PlaybackStateMachine& machine) : _machine(machine) {}
    virtual ~PlaybackState() = default;
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    virtual const char* name() const = 0;

    virtual void play(const PlaybackCommand& /*command*/) {}
    virtual void stop() {}
    virtual void changeChannels(foundation::BitMask32 /*mask*/) {}
    virtual void stopped(int /*reason*/) {}
    // The request a played frame is delivered under; nothing when the state drops it.
    virtual std::optional<PlaybackCommand> mediaReceived(const codec::MediaFrame& /*frame*/,
                                                         bool /*positionFrame*/,
                                                         const MediaPosition& /*position*/) {
        return std::nullopt;
    }
    virtual void connected();
    virtual void disconnected();
    virtual void storageChangeRequested();
    virtual void storageChanged() {}

protected:
    PlaybackStateMachine& machine() const { return _machine; }
    IPlaybackStateMachineContext& context() const;

private:
    PlaybackStateMachine& _machine;
};

// Decides for every request of the control and every notice of the recorder or player whether
// to send now, to pause first and send when the pause is confirmed, to answer that a frame is to
// be handed on, or to ignore the event; only one request is ever outstanding.
//
// Every event runs under the machine's recursive mutex (the event methods below take it). When
// an event throws (a send failed), the state that was current before the event is restored and
// the exception passes on; a state may settle on another outcome first (see WAITING_FOR_STOP).
// Lock order: the machine's mutex, then the client's.
class PlaybackStateMachine {
public:
    enum StateId : int {
        kDisconnected = 0,
        kInitial,
        kStopped,
        kWaitingForReply,
        kPlaying,
        kWaitingForStop,
        kStorageUnknown,
        kStateCount,
    };

    explicit PlaybackStateMachine(IPlaybackStateMachineContext& context);
    ~PlaybackStateMachine();
    PlaybackStateMachine(const PlaybackStateMachine&) = delete;
    PlaybackStateMachine& operator=(const PlaybackStateMachine&) = delete;

    // Requests of the control.
    void requestPlay(const PlayRequest& request);
    void requestJumpToPosition(const MediaPosition& position, std::uint64_t time);
    void requestJumpToEvent(const MediaPosition& position, foundation::BitMask32 mask);
    void requestJumpToMediaId(std::uint32_t source, std::uint64_t mediaId, foundation::BitMask32 mask);

    // The other events, each under the mutex.
    void play(const PlaybackCommand& command);
    void stop();
    void changeChannels(foundation::BitMask32 mask);
    void stopped(int reason);
    // Answers the request the frame is to be delivered under, or nothing when it is dropped; the
    // caller delivers it. A caller that must tie the delivery to the answer (the request number
    // the frame travels with) holds the mutex across both.
    std::optional<PlaybackCommand> mediaReceived(const codec::MediaFrame& frame, bool positionFrame,
                                                 const MediaPosition& position);
    void connected();
    void disconnected();
    void storageChangeRequested();
    void storageChanged();

    foundation::Mutex& mutex() { return _mutex; }
    PlaybackState& current() { return *_current; }
    StateId currentId() const;
    PlaybackState& state(StateId id) { return *_states[static_cast<std::size_t>(id)]; }
    IPlaybackStateMachineContext& context() { return _context; }

    // ---- for the states
    void transit(StateId target);
    // issue(c): WAITING_FOR_REPLY takes c, becomes current, and the request is sent (after a
    // pause when asked).
    void issue(const PlaybackCommand& command, bool pauseFirst = false);
    // The outcome a state settled on even though its send failed: the event keeps it.
    void settleOnFailure() { _settled = true; }

    // The members of the states, for tests and the table's steps.
    PlaybackCommand& waitingForReplyCommand();
    PlaybackCommand& playingCommand();
    PlaybackCommand& waitingForStopCommand();
    bool& waitingForStopOnly();
    bool& stoppedWasPlaying();

private:
    template <class Event>
    void event(Event&& deliver);

    IPlaybackStateMachineContext& _context;
    std::array<std::unique_ptr<PlaybackState>, kStateCount> _states;
    PlaybackState* _current = nullptr;
    // lock rule: every event runs the current state under it and the state's transits happen
    // within; the clients hold it through mutex() to read the state with a frame. The states
    // reach _current through the machine from their own code, where the analysis cannot see it.
    foundation::Mutex _mutex;
    bool _settled = false;
};

}  // namespace network
