/*
 * Decides when playback requests may go to the recorder, so that a running stream is stopped
 * before the next one is asked for. Each public call goes through event(), which locks the mutex
 * and hands the event to the current state object; that state calls the context to send or notify,
 * and transit() to move on. A play normally runs from INIT or STOPPED to WAITING_FOR_REPLY, and
 * the first frame moves it to PLAYING. A new play or channel change then passes through
 * WAITING_FOR_STOP, which keeps the command until the recorder reports the stop. The state objects
 * live as long as the machine, so their commands and flags outlast a transition.
 */
#include "network/protocol/playback/PlaybackStateMachine.h"

#include "foundation/Trace.h"

namespace network {

using foundation::BitMask32;
using foundation::MutexLock;
using Id = PlaybackStateMachine::StateId;

namespace {

// The command of a channel change: the same request with the new mask.
void setMask(PlaybackCommand& command, BitMask32 mask) {
    // The mask is held twice, once for the jumps and once inside the play request, so both copies
    // are set whatever kind the command is.
    command.channelMask = mask;
    command.playRequest.channelMask = mask;
}

class DisconnectedState final : public PlaybackState {
public:
    using PlaybackState::PlaybackState;
    const char* name() const override { return "DISCONNECTED"; }
    // Does nothing, in place of the base behaviour of sending a stop and waiting for the storage:
    // there is no connection to send on.
    void storageChangeRequested() override {}
};

class InitialState final : public PlaybackState {
public:
    using PlaybackState::PlaybackState;
    const char* name() const override { return "INIT"; }
    void play(const PlaybackCommand& command) override { machine().issue(command); }
};

class StoppedState final : public PlaybackState {
public:
    using PlaybackState::PlaybackState;
    const char* name() const override { return "STOPPED"; }

    // A stop that ended a playing stream left the recorder at that point: pause it there first.
    void play(const PlaybackCommand& command) override { machine().issue(command, wasPlaying); }
    // Nothing is awaited here: the stop is sent, the listener is told at once, and the state stays
    // STOPPED.
    void stop() override {
        context().requestStop(machine());
        context().notifyStopped(machine(), 1);
    }
    void changeChannels(BitMask32 mask) override {
        // With nothing shown yet there is nothing to go on from, and no reply will come.
        if (context().resume(machine(), mask)) {
            machine().transit(Id::kWaitingForReply);
        }
    }

    // Set through stoppedWasPlaying() just before a transition to this state: true when PLAYING
    // was stopped, false when no frame had been shown or the stop had been asked for.
    bool wasPlaying = false;
};

// What WAITING_FOR_REPLY and PLAYING share: a request or a channel change pauses first.
class RunningState : public PlaybackState {
public:
    using PlaybackState::PlaybackState;

    void stop() override {
        // Set before the transition because the flag may still hold the value of an earlier wait;
        // the stop reply reads it to choose between resting and issuing the next command.
        machine().waitingForStopOnly() = true;
        machine().transit(Id::kWaitingForStop);
        context().requestStop(machine());
    }
    void changeChannels(BitMask32 mask) override {
        PlaybackCommand& next = machine().waitingForStopCommand();
        // Starts from the command now running and changes only its mask. If channels 1 and 2 are
        // playing and the mask becomes channel 1 alone, the same request is issued again with that
        // mask once the stop is reported.
        next = command;
        machine().waitingForStopOnly() = false;
        setMask(next, mask);
        context().notifyChannelMaskChanged(machine(), mask);
        machine().transit(Id::kWaitingForStop);
        context().requestStop(machine());
    }

    PlaybackCommand command;
};

class WaitingForReplyState final : public RunningState {
public:
    using RunningState::RunningState;
    const char* name() const override { return "WAITING_FOR_REPLY"; }

    // A second play before the first frame is not sent at once: it is left with WAITING_FOR_STOP,
    // and the unanswered request is stopped first.
    void play(const PlaybackCommand& next) override {
        machine().waitingForStopCommand() = next;
        machine().waitingForStopOnly() = false;
        machine().transit(Id::kWaitingForStop);
        context().requestStop(machine());
    }
    void stopped(int reason) override {
        // No frame had arrived, so the next play needs no pause ahead of it.
        machine().stoppedWasPlaying() = false;
        machine().transit(Id::kStopped);
        context().notifyStopped(machine(), reason);
    }
    // The first frame is what confirms the request. The command moves over to PLAYING, the start
    // is announced once, and the returned command tells the caller which request the frame belongs
    // to.
    std::optional<PlaybackCommand> mediaReceived(const codec::MediaFrame& /*frame*/, bool /*positionFrame*/,
                                                 const MediaPosition& /*position*/) override {
        PlaybackCommand& playing = machine().playingCommand();
        playing = command;
        machine().transit(Id::kPlaying);
        context().notifyPlayStarted(machine(), playing);
        return playing;
    }
};

class PlayingState final : public RunningState {
public:
    using RunningState::RunningState;
    const char* name() const override { return "PLAYING"; }

    void play(const PlaybackCommand& next) override {
        command = next;
        machine().waitingForStopCommand() = next;
        machine().waitingForStopOnly() = false;
        machine().transit(Id::kWaitingForStop);
        context().requestStop(machine());
    }
    void stopped(int reason) override {
        // Makes the next play from STOPPED send a pause before its request.
        machine().stoppedWasPlaying() = true;
        machine().transit(Id::kStopped);
        context().notifyStopped(machine(), reason);
    }
    std::optional<PlaybackCommand> mediaReceived(const codec::MediaFrame& /*frame*/, bool /*positionFrame*/,
                                                 const MediaPosition& /*position*/) override {
        // Later frames cause no transition; each is simply matched with the running command.
        return command;
    }
};

class WaitingForStopState final : public PlaybackState {
public:
    using PlaybackState::PlaybackState;
    const char* name() const override { return "WAITING_FOR_STOP"; }

    // A stop request is already on its way, so none is sent here. The last play wins, and it also
    // cancels a stop asked for during the wait.
    void play(const PlaybackCommand& next) override {
        command = next;
        stopOnly = false;
    }
    // The pending command is kept but will not be issued, unless a later play clears the flag.
    void stop() override { stopOnly = true; }
    // Changes only the pending command's mask. It leaves stopOnly alone, so a wait that was to end
    // in STOPPED still does.
    void changeChannels(BitMask32 mask) override {
        setMask(command, mask);
        context().notifyChannelMaskChanged(machine(), mask);
    }
    void stopped(int reason) override {
        if (stopOnly) {
            machine().stoppedWasPlaying() = false;
            machine().transit(Id::kStopped);
            context().notifyStopped(machine(), reason);
            return;
        }
        try {
            // On success issue() has already moved the machine to WAITING_FOR_REPLY, so no
            // transition follows here.
            machine().issue(command);
        } catch (...) {
            // The recorder has stopped already: without the new request nothing plays.
            machine().stoppedWasPlaying() = false;
            machine().transit(Id::kStopped);
            // Tells event() to keep STOPPED when the exception reaches it. Otherwise it would put
            // back WAITING_FOR_STOP, a wait for a stop that has already been reported.
            machine().settleOnFailure();
            context().notifyStopped(machine(), reason);
            throw;
        }
    }

    PlaybackCommand command;
    bool stopOnly = false;
};

class StorageUnknownState final : public PlaybackState {
public:
    using PlaybackState::PlaybackState;
    const char* name() const override { return "STORAGE_UNKNOWN"; }
    // The way out of the state entered on connecting or on a storage change: playing starts afresh
    // from INIT.
    void storageChanged() override { machine().transit(Id::kInitial); }
};

}  // namespace

// ---- the base state's events

IPlaybackStateMachineContext& PlaybackState::context() const {
    return _machine.context();
}

// A new connection does not go straight to INIT; the storage has to be reported first.
void PlaybackState::connected() {
    _machine.transit(Id::kStorageUnknown);
}

void PlaybackState::disconnected() {
    _machine.transit(Id::kDisconnected);
}

// The stop is sent before the transition, whatever the state was doing. DISCONNECTED overrides
// this.
void PlaybackState::storageChangeRequested() {
    context().requestStop(_machine);
    _machine.transit(Id::kStorageUnknown);
}

// ---- the machine

PlaybackStateMachine::PlaybackStateMachine(IPlaybackStateMachineContext& context) : _context(context) {
    // Each slot must hold the class that belongs to its id: the accessors at the end cast by id
    // without a check.
    _states[kDisconnected] = std::make_unique<DisconnectedState>(*this);
    _states[kInitial] = std::make_unique<InitialState>(*this);
    _states[kStopped] = std::make_unique<StoppedState>(*this);
    _states[kWaitingForReply] = std::make_unique<WaitingForReplyState>(*this);
    _states[kPlaying] = std::make_unique<PlayingState>(*this);
    _states[kWaitingForStop] = std::make_unique<WaitingForStopState>(*this);
    _states[kStorageUnknown] = std::make_unique<StorageUnknownState>(*this);
    _current = _states[kDisconnected].get();
}

PlaybackStateMachine::~PlaybackStateMachine() = default;

PlaybackStateMachine::StateId PlaybackStateMachine::currentId() const {
    // Finds the id by comparing pointers, since the states do not store their own.
    for (int id = 0; id < kStateCount; ++id) {
        if (_states[static_cast<std::size_t>(id)].get() == _current) {
            return static_cast<StateId>(id);
        }
    }
    return kDisconnected;
}

// Moves the pointer only. The target's command and flags are not reset, so a caller sets them as
// well.
void PlaybackStateMachine::transit(StateId target) {
    _current = _states[static_cast<std::size_t>(target)].get();
    foundation::tracePrintf("TRANSIT TO: %s\n", _current->name());
}

void PlaybackStateMachine::issue(const PlaybackCommand& command, bool pauseFirst) {
    // Stored before the request goes out, so that the first frame or a channel change finds the
    // command in WAITING_FOR_REPLY.
    waitingForReplyCommand() = command;
    transit(kWaitingForReply);
    if (pauseFirst) {
        _context.requestStop(*this);
    }
    _context.issueRequest(*this, command);
    // Reached only when the request was sent without an exception. A copy is changed, so the
    // stored command keeps its own type while the context records a jump as kJump.
    PlayRequest request = command.playRequest;
    if (command.isJump()) {
        request.type = PlayRequest::kJump;
    }
    _context.setCurrentRequest(*this, request);
}

template <class Event>
void PlaybackStateMachine::event(Event&& deliver) {
    // Held for the whole delivery, so the calls a state makes to the context run under this mutex
    // too.
    MutexLock lock(_mutex);
    PlaybackState* before = _current;
    _settled = false;
    try {
        deliver(*_current);
    } catch (...) {
        // A failed event puts the machine back where it was, for example to PLAYING when the stop
        // request cannot be sent. Only the current state is restored; a state that has chosen its
        // own resting place sets _settled first.
        if (!_settled) {
            _current = before;
        }
        _settled = false;
        throw;
    }
}

void PlaybackStateMachine::requestPlay(const PlayRequest& request) {
    PlaybackCommand command;
    command.kind = PlaybackCommand::kPlay;
    command.playRequest = request;
    play(command);
}

void PlaybackStateMachine::requestJumpToPosition(const MediaPosition& position, std::uint64_t time) {
    PlaybackCommand command;
    command.kind = PlaybackCommand::kJumpToPosition;
    command.position = position;
    // The value field serves two kinds of jump: a time here, a media id in requestJumpToMediaId.
    // The kind tells them apart.
    command.value = time;
    play(command);
}

void PlaybackStateMachine::requestJumpToEvent(const MediaPosition& position, BitMask32 mask) {
    PlaybackCommand command;
    command.kind = PlaybackCommand::kJumpToEvent;
    command.position = position;
    command.channelMask = mask;
    play(command);
}

void PlaybackStateMachine::requestJumpToMediaId(std::uint32_t source, std::uint64_t mediaId, BitMask32 mask) {
    PlaybackCommand command;
    command.kind = PlaybackCommand::kJumpToMediaId;
    command.source = source;
    command.value = mediaId;
    command.channelMask = mask;
    play(command);
}

void PlaybackStateMachine::play(const PlaybackCommand& command) {
    event([&](PlaybackState& state) { state.play(command); });
}
void PlaybackStateMachine::stop() {
    event([](PlaybackState& state) { state.stop(); });
}
void PlaybackStateMachine::changeChannels(BitMask32 mask) {
    event([&](PlaybackState& state) { state.changeChannels(mask); });
}
void PlaybackStateMachine::stopped(int reason) {
    event([&](PlaybackState& state) { state.stopped(reason); });
}
std::optional<PlaybackCommand> PlaybackStateMachine::mediaReceived(const codec::MediaFrame& frame,
                                                                   bool positionFrame,
                                                                   const MediaPosition& position) {
    // event() returns nothing, so the state's answer is carried out through this variable.
    std::optional<PlaybackCommand> delivery;
    event([&](PlaybackState& state) { delivery = state.mediaReceived(frame, positionFrame, position); });
    return delivery;
}
void PlaybackStateMachine::connected() {
    event([](PlaybackState& state) { state.connected(); });
}
void PlaybackStateMachine::disconnected() {
    event([](PlaybackState& state) { state.disconnected(); });
}
void PlaybackStateMachine::storageChangeRequested() {
    event([](PlaybackState& state) { state.storageChangeRequested(); });
}
void PlaybackStateMachine::storageChanged() {
    event([](PlaybackState& state) { state.storageChanged(); });
}

PlaybackCommand& PlaybackStateMachine::waitingForReplyCommand() {
    // Valid whichever state is current, because the object exists from the constructor on; this
    // lets one state prepare another before moving to it.
    return static_cast<WaitingForReplyState&>(state(kWaitingForReply)).command;
}
PlaybackCommand& PlaybackStateMachine::playingCommand() {
    return static_cast<PlayingState&>(state(kPlaying)).command;
}
PlaybackCommand& PlaybackStateMachine::waitingForStopCommand() {
    return static_cast<WaitingForStopState&>(state(kWaitingForStop)).command;
}
bool& PlaybackStateMachine::waitingForStopOnly() {
    return static_cast<WaitingForStopState&>(state(kWaitingForStop)).stopOnly;
}
bool& PlaybackStateMachine::stoppedWasPlaying() {
    return static_cast<StoppedState&>(state(kStopped)).wasPlaying;
}

}  // namespace network
