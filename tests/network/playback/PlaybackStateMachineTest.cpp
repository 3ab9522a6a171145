// The playback state machine, cell by cell: every (state, event) pair and the wasPlaying and
// stopOnly variants, once with a context whose sends succeed and once with sends that throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/PlaybackStateMachine.h"

namespace network {
namespace {

using foundation::BitMask32;
using Id = PlaybackStateMachine::StateId;

// Kind and type print in decimal because std::hex is set only after them; both masks print in hex,
// the play request's first and the command's own second. Position and value are left out, so the
// call log cannot reveal a change in them.
std::string describe(const PlaybackCommand& command) {
    std::ostringstream text;
    text << "kind " << command.kind << " type " << command.playRequest.type << " mask " << std::hex
         << command.playRequest.channelMask.value() << "/" << command.channelMask.value();
    return text.str();
}

// Records every context call in order; the calls that send throw when asked to.
class RecordingContext : public IPlaybackStateMachineContext {
public:
    // The command is logged as text at the moment of the call, so later changes to the machine's
    // members cannot alter the entry.
    void issueRequest(PlaybackStateMachine&, const PlaybackCommand& command) override {
        send("issueRequest(" + describe(command) + ")");
    }
    void requestStop(PlaybackStateMachine&) override { send("requestStop"); }
    bool resume(PlaybackStateMachine&, BitMask32 mask) override {
        send("resume(" + hex(mask) + ")");
        return true;
    }
    void notifyPlayStarted(PlaybackStateMachine&, const PlaybackCommand& command) override {
        calls.push_back("notifyPlayStarted(" + describe(command) + ")");
    }
    // A frame the machine answered to deliver, in the order of the context's calls.
    void delivered(const codec::MediaFrame& frame, bool positionFrame, const MediaPosition& position,
                   const std::optional<PlaybackCommand>& command) {
        // An empty answer leaves no entry, so a row with no expected calls also proves that the
        // frame was not to be delivered.
        if (command) {
            calls.push_back("deliverMedia(" + std::to_string(frame.id()) + " " +
                            std::to_string(positionFrame) + " " + std::to_string(position.second) + " " +
                            describe(*command) + ")");
        }
    }
    void receive(PlaybackStateMachine& machine, const codec::MediaFrame& frame, bool positionFrame,
                 const MediaPosition& position) {
        // The machine handles the frame before delivered() runs, so a notifyPlayStarted made
        // during mediaReceived is logged ahead of the deliverMedia entry.
        delivered(frame, positionFrame, position, machine.mediaReceived(frame, positionFrame, position));
    }
    void notifyStopped(PlaybackStateMachine&, int reason) override {
        calls.push_back("notifyStopped(" + std::to_string(reason) + ")");
    }
    void notifyChannelMaskChanged(PlaybackStateMachine&, BitMask32 mask) override {
        calls.push_back("notifyChannelMaskChanged(" + hex(mask) + ")");
    }
    void setCurrentRequest(PlaybackStateMachine&, const PlayRequest& request) override {
        calls.push_back("setCurrentRequest(type " + std::to_string(request.type) + " mask " +
                        hex(request.channelMask) + ")");
    }

    // Writes no 0x prefix, so a mask of 0x30 becomes "30", the form that the literal expectations
    // in the table use.
    static std::string hex(BitMask32 mask) {
        std::ostringstream text;
        text << std::hex << mask.value();
        return text.str();
    }

    std::vector<std::string> calls;
    // Read at each send, so a test can let one request fail and the next succeed on the same
    // machine.
    bool sendsFail = false;

private:
    void send(const std::string& call) {
        // The call is logged before the throw, so a failed attempt still appears in the list.
        calls.push_back(call);
        if (sendsFail) {
            throw foundation::Exception("send failed");
        }
    }
};

// Fills only the play request; the kind and the command's own channel mask keep their defaults.
PlaybackCommand playCommand(std::uint32_t type, std::uint32_t mask) {
    PlaybackCommand command;
    command.playRequest.type = type;
    command.playRequest.channelMask = BitMask32(mask);
    return command;
}

// Sets the command's own channel mask and leaves the play request at its defaults, the reverse of
// playCommand.
PlaybackCommand jumpCommand(int kind, std::uint32_t mask) {
    PlaybackCommand command;
    command.kind = kind;
    command.channelMask = BitMask32(mask);
    command.position = MediaPosition{1, 2, 3};
    command.value = 99;
    return command;
}

// The members of all states; every row starts from the same distinct values.
struct Members {
    PlaybackCommand reply = playCommand(PlayRequest::kPlay, 0x1);               // WAITING_FOR_REPLY's
    PlaybackCommand playing = jumpCommand(PlaybackCommand::kJumpToEvent, 0x2);  // PLAYING's
    PlaybackCommand stopCommand = playCommand(PlayRequest::kStep, 0x4);         // WAITING_FOR_STOP's
    bool stopOnly = false;
    bool wasPlaying = false;

    bool operator==(const Members&) const = default;

    // The braces fill the fields by position, so the order here must follow the declaration order
    // of Members.
    static Members of(PlaybackStateMachine& machine) {
        return {machine.waitingForReplyCommand(), machine.playingCommand(), machine.waitingForStopCommand(),
                machine.waitingForStopOnly(), machine.stoppedWasPlaying()};
    }
    // Writes the members of all states, not just the one under test, so an event that touches
    // another state's member is noticed.
    void applyTo(PlaybackStateMachine& machine) const {
        machine.waitingForReplyCommand() = reply;
        machine.playingCommand() = playing;
        machine.waitingForStopCommand() = stopCommand;
        machine.waitingForStopOnly() = stopOnly;
        machine.stoppedWasPlaying() = wasPlaying;
    }
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Members.
void PrintTo(const Members& members, std::ostream* out) {
    *out << "{R " << describe(members.reply) << ", P " << describe(members.playing) << ", W "
         << describe(members.stopCommand) << ", stopOnly " << members.stopOnly << ", wasPlaying "
         << members.wasPlaying << "}";
}

// The event arguments of every row.
const PlaybackCommand kNewCommand = playCommand(PlayRequest::kStep, 0x8);
const PlaybackCommand kNewJump = jumpCommand(PlaybackCommand::kJumpToMediaId, 0x8);
// kMaskChanged spells this value out as "30", so the two must change together.
const BitMask32 kNewMask(0x30);
// kStoppedCall spells this value out as well. It differs from the reasons 1 and 2 used elsewhere,
// which keeps a passed-on reason distinct from one the machine supplies.
constexpr int kReason = 3;
const MediaPosition kFramePosition{5, 6, 7};
constexpr std::uint64_t kFrameId = 42;

// kPlay and kPlayJump both call play(); they differ in the command handed over.
enum class Event {
    kPlay,
    kPlayJump,
    kStop,
    kChangeChannels,
    kStopped,
    kMediaReceived,
    kConnected,
    kDisconnected,
    kStorageChangeRequested,
    kStorageChanged,
};

const char* eventName(Event event) {
    switch (event) {
        case Event::kPlay:
            return "play";
        case Event::kPlayJump:
            return "playJump";
        case Event::kStop:
            return "stop";
        case Event::kChangeChannels:
            return "changeChannels";
        case Event::kStopped:
            return "stopped";
        case Event::kMediaReceived:
            return "mediaReceived";
        case Event::kConnected:
            return "connected";
        case Event::kDisconnected:
            return "disconnected";
        case Event::kStorageChangeRequested:
            return "storageChangeRequested";
        case Event::kStorageChanged:
            return "storageChanged";
    }
    // Reached only by a value outside the enumerators. The names become part of gtest test names,
    // which do not accept a question mark.
    return "?";
}

void deliver(RecordingContext& context, PlaybackStateMachine& machine, Event event) {
    switch (event) {
        case Event::kPlay:
            machine.play(kNewCommand);
            break;
        case Event::kPlayJump:
            machine.play(kNewJump);
            break;
        case Event::kStop:
            machine.stop();
            break;
        case Event::kChangeChannels:
            machine.changeChannels(kNewMask);
            break;
        case Event::kStopped:
            machine.stopped(kReason);
            break;
        case Event::kMediaReceived: {
            codec::MediaFrame frame;
            frame.setId(kFrameId);
            // Goes through the context because the machine returns the command for a frame instead
            // of calling the context; receive() turns that answer into a log entry.
            context.receive(machine, frame, true, kFramePosition);
            break;
        }
        case Event::kConnected:
            machine.connected();
            break;
        case Event::kDisconnected:
            machine.disconnected();
            break;
        case Event::kStorageChangeRequested:
            machine.storageChangeRequested();
            break;
        case Event::kStorageChanged:
            machine.storageChanged();
            break;
    }
}

const char* stateName(Id id) {
    // Indexed by the numeric StateId without a bounds check, so the order must match the
    // enumerators and a new state needs a name here.
    static const char* const names[] = {"Disconnected", "Initial",        "Stopped",       "WaitingForReply",
                                        "Playing",      "WaitingForStop", "StorageUnknown"};
    return names[id];
}

// The do-nothing default for a cell's hooks. An empty std::function would throw when the tests
// call it.
void keep(Members&) {}

// One row of the table. A test applies setUp to the default members, puts the machine in state,
// delivers event, then expects target, calls, and the starting members as altered by changes.
struct Cell {
    Id state;
    Event event;
    Id target;
    std::vector<std::string> calls;
    std::function<void(Members&)> changes = keep;  // what the event does to the members
    std::function<void(Members&)> setUp = keep;    // the variant's starting members
    // Where the machine rests when the sends throw; the starting state unless a cell settles.
    std::optional<Id> settlesOnFailure;
    // Appended to the test name. Two rows with the same state and event need different variants,
    // since gtest requires unique names.
    const char* variant = "";

    // Callable only on a temporary, so it chains onto cell(...) and moves the row along instead of
    // copying its strings and functions.
    Cell startingWith(std::function<void(Members&)> members, const char* name = "") && {
        setUp = std::move(members);
        variant = name;
        return std::move(*this);
    }
    Cell settlingOnFailureIn(Id id) && {
        settlesOnFailure = id;
        return std::move(*this);
    }
};

Cell cell(Id state, Event event, Id target, std::vector<std::string> calls = {},
          std::function<void(Members&)> changes = keep) {
    return Cell{state, event, target, std::move(calls), std::move(changes), keep, std::nullopt, ""};
}

// Uses the same describe() as the recorder, so expected and logged text cannot drift apart in
// format.
std::string issued(const PlaybackCommand& command) {
    return "issueRequest(" + describe(command) + ")";
}

// A jump is announced as type 3 whatever its play request holds. The mask still comes from the
// play request, so for kNewJump it is the default mask and not the 0x8 in the command's own field.
std::string currentRequest(const PlaybackCommand& command) {
    return "setCurrentRequest(type " + std::to_string(command.isJump() ? 3U : command.playRequest.type) +
           " mask " + RecordingContext::hex(command.playRequest.channelMask) + ")";
}

// The fixed 1 is the positionFrame flag, matching the true that deliver() passes.
std::string delivered(const PlaybackCommand& command) {
    return "deliverMedia(" + std::to_string(kFrameId) + " 1 " + std::to_string(kFramePosition.second) + " " +
           describe(command) + ")";
}

// Sets both masks, since a changed channel mask is expected in the play request as well as in the
// command itself.
PlaybackCommand masked(PlaybackCommand command) {
    command.channelMask = kNewMask;
    command.playRequest.channelMask = kNewMask;
    return command;
}

const std::string kStopCall = "requestStop";
const std::string kMaskChanged = "notifyChannelMaskChanged(30)";
const std::string kStoppedCall = "notifyStopped(3)";

std::vector<Cell> transitionTable() {
    const Members start;
    std::vector<Cell> cells;

    // Nothing reacts to play, stop, changeChannels, stopped or frames in DISCONNECTED and
    // STORAGE_UNKNOWN, nor to anything but play in INIT.
    for (Id state : {Id::kDisconnected, Id::kStorageUnknown, Id::kInitial}) {
        // Three states times five events, less one, gives 14 rows that expect no calls and no
        // member changes. Skipping play in Initial avoids a second row named Initial_play beside
        // the one below.
        for (Event event :
             {Event::kPlay, Event::kStop, Event::kChangeChannels, Event::kStopped, Event::kMediaReceived}) {
            if (state != Id::kInitial || event != Event::kPlay) {
                cells.push_back(cell(state, event, state));
            }
        }
    }

    cells.push_back(cell(Id::kInitial, Event::kPlay, Id::kWaitingForReply,
                         {issued(kNewCommand), currentRequest(kNewCommand)},
                         [](Members& m) { m.reply = kNewCommand; }));
    cells.push_back(cell(Id::kInitial, Event::kPlayJump, Id::kWaitingForReply,
                         {issued(kNewJump), currentRequest(kNewJump)},
                         [](Members& m) { m.reply = kNewJump; }));

    // STOPPED
    cells.push_back(cell(Id::kStopped, Event::kPlay, Id::kWaitingForReply,
                         {issued(kNewCommand), currentRequest(kNewCommand)},
                         [](Members& m) { m.reply = kNewCommand; })
                        .startingWith([](Members& m) { m.wasPlaying = false; }, "FromWaiting"));
    // With wasPlaying set, a stop goes out before the new request. The flag is not among the
    // changes, so it must still be true afterwards.
    cells.push_back(cell(Id::kStopped, Event::kPlay, Id::kWaitingForReply,
                         {kStopCall, issued(kNewCommand), currentRequest(kNewCommand)},
                         [](Members& m) { m.reply = kNewCommand; })
                        .startingWith([](Members& m) { m.wasPlaying = true; }, "FromPlaying"));
    // A stop is still sent although the machine already rests in Stopped, and the listener is told
    // at once with reason 1, not kReason.
    cells.push_back(cell(Id::kStopped, Event::kStop, Id::kStopped, {kStopCall, "notifyStopped(1)"}));
    // The mask travels in resume alone: no notifyChannelMaskChanged is expected, and the stored
    // reply command keeps its old mask 0x1.
    cells.push_back(cell(Id::kStopped, Event::kChangeChannels, Id::kWaitingForReply, {"resume(30)"}));
    cells.push_back(cell(Id::kStopped, Event::kStopped, Id::kStopped));
    cells.push_back(cell(Id::kStopped, Event::kMediaReceived, Id::kStopped));

    // WAITING_FOR_REPLY
    cells.push_back(
        cell(Id::kWaitingForReply, Event::kPlay, Id::kWaitingForStop, {kStopCall}, [](Members& m) {
            // The new command is parked until the stop is confirmed, so no issueRequest is
            // expected yet. The row starts with stopOnly true because from the default false a
            // missing reset would go unnoticed.
            m.stopCommand = kNewCommand;
            m.stopOnly = false;
        }).startingWith([](Members& m) { m.stopOnly = true; }));
    // The parked command keeps its old value 0x4; stopOnly alone records that nothing should
    // follow the stop.
    cells.push_back(cell(Id::kWaitingForReply, Event::kStop, Id::kWaitingForStop, {kStopCall},
                         [](Members& m) { m.stopOnly = true; }));
    cells.push_back(cell(Id::kWaitingForReply, Event::kChangeChannels, Id::kWaitingForStop,
                         {kMaskChanged, kStopCall},
                         [start](Members& m) {
                             // The outstanding request is parked again with its mask changed from
                             // 0x1 to 0x30, while reply itself stays at 0x1. The lambda copies
                             // start because it runs after this function has returned.
                             m.stopCommand = masked(start.reply);
                             m.stopOnly = false;
                         })
                        .startingWith([](Members& m) { m.stopOnly = true; }));
    cells.push_back(cell(Id::kWaitingForReply, Event::kStopped, Id::kStopped, {kStoppedCall}, [](Members& m) {
                        m.wasPlaying = false;
                    }).startingWith([](Members& m) { m.wasPlaying = true; }));
    // The first frame confirms the play: the listener hears of the start before the frame is
    // delivered, and the reply command (mask 0x1) replaces the old playing command (0x2).
    cells.push_back(cell(Id::kWaitingForReply, Event::kMediaReceived, Id::kPlaying,
                         {"notifyPlayStarted(" + describe(start.reply) + ")", delivered(start.reply)},
                         [start](Members& m) { m.playing = start.reply; }));

    // PLAYING
    cells.push_back(cell(Id::kPlaying, Event::kPlay, Id::kWaitingForStop, {kStopCall}, [](Members& m) {
                        // Unlike in WaitingForReply, the command of the current state is
                        // overwritten too, so frames and the parked request both refer to the new
                        // command.
                        m.playing = kNewCommand;
                        m.stopCommand = kNewCommand;
                        m.stopOnly = false;
                    }).startingWith([](Members& m) { m.stopOnly = true; }));
    cells.push_back(cell(Id::kPlaying, Event::kStop, Id::kWaitingForStop, {kStopCall},
                         [](Members& m) { m.stopOnly = true; }));
    cells.push_back(cell(Id::kPlaying, Event::kChangeChannels, Id::kWaitingForStop, {kMaskChanged, kStopCall},
                         [start](Members& m) {
                             // Only the parked copy gets mask 0x30; the playing command keeps 0x2.
                             m.stopCommand = masked(start.playing);
                             m.stopOnly = false;
                         })
                        .startingWith([](Members& m) { m.stopOnly = true; }));
    // This is the flag that makes a later play in Stopped send a stop first, as in the FromPlaying
    // row.
    cells.push_back(cell(Id::kPlaying, Event::kStopped, Id::kStopped, {kStoppedCall},
                         [](Members& m) { m.wasPlaying = true; }));
    cells.push_back(cell(Id::kPlaying, Event::kMediaReceived, Id::kPlaying, {delivered(start.playing)}));

    // WAITING_FOR_STOP
    cells.push_back(cell(Id::kWaitingForStop, Event::kPlay, Id::kWaitingForStop, {}, [](Members& m) {
                        // A stop is already under way, so no second one is sent; the newer command
                        // simply replaces the parked one and cancels a plain stop.
                        m.stopCommand = kNewCommand;
                        m.stopOnly = false;
                    }).startingWith([](Members& m) { m.stopOnly = true; }));
    cells.push_back(cell(Id::kWaitingForStop, Event::kStop, Id::kWaitingForStop, {},
                         [](Members& m) { m.stopOnly = true; }));
    // The parked command goes from mask 0x4 to 0x30 and stopOnly is left alone, so changing
    // channels does not revive a request after a plain stop.
    cells.push_back(cell(Id::kWaitingForStop, Event::kChangeChannels, Id::kWaitingForStop, {kMaskChanged},
                         [start](Members& m) { m.stopCommand = masked(start.stopCommand); }));
    cells.push_back(cell(Id::kWaitingForStop, Event::kStopped, Id::kStopped, {kStoppedCall},
                         [](Members& m) { m.wasPlaying = false; })
                        .startingWith(
                            [](Members& m) {
                                // Here stopOnly suppresses the parked request, so the stop is
                                // reported to the listener. Starting wasPlaying at true makes its
                                // reset visible.
                                m.stopOnly = true;
                                m.wasPlaying = true;
                            },
                            "StopOnly"));
    // With stopOnly false the parked command is issued and the listener is not told of a stop. On
    // success wasPlaying must stay true; if the send fails the machine settles in Stopped with the
    // flag cleared, which the failure test can see only because it starts true.
    cells.push_back(cell(Id::kWaitingForStop, Event::kStopped, Id::kWaitingForReply,
                         {issued(start.stopCommand), currentRequest(start.stopCommand)},
                         [start](Members& m) { m.reply = start.stopCommand; })
                        .startingWith([](Members& m) { m.wasPlaying = true; }, "ThenRequest")
                        .settlingOnFailureIn(Id::kStopped));
    cells.push_back(cell(Id::kWaitingForStop, Event::kMediaReceived, Id::kWaitingForStop));

    // The events every state shares.
    for (int id = 0; id < Id::kStateCount; ++id) {
        const auto state = static_cast<Id>(id);
        cells.push_back(cell(state, Event::kConnected, Id::kStorageUnknown));
        cells.push_back(cell(state, Event::kDisconnected, Id::kDisconnected));
        // Disconnected sends nothing and stays put. Elsewhere a stop is requested, even from
        // StorageUnknown, which then remains where it is.
        cells.push_back(state == Id::kDisconnected
                            ? cell(state, Event::kStorageChangeRequested, state)
                            : cell(state, Event::kStorageChangeRequested, Id::kStorageUnknown, {kStopCall}));
        cells.push_back(
            cell(state, Event::kStorageChanged, state == Id::kStorageUnknown ? Id::kInitial : state));
    }
    return cells;
}

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << stateName(cell.state) << " " << eventName(cell.event) << cell.variant;
}

// Joins the parts into names such as Stopped_playFromPlaying, keeping to the letters and
// underscores that gtest accepts.
std::string cellName(const testing::TestParamInfo<Cell>& info) {
    return std::string(stateName(info.param.state)) + "_" + eventName(info.param.event) + info.param.variant;
}

// Recognises by prefix the three calls that pass through RecordingContext::send. A row with only
// notifications returns false, because those never throw.
bool sends(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
        if (call.starts_with("issueRequest") || call.starts_with("requestStop") ||
            call.starts_with("resume")) {
            return true;
        }
    }
    return false;
}

class TransitionTable : public testing::TestWithParam<Cell> {
protected:
    // The machine in the cell's state with the cell's starting members.
    Members prepare(PlaybackStateMachine& machine) {
        Members members;
        GetParam().setUp(members);
        members.applyTo(machine);
        // Places the machine directly, without the events that normally lead there. The log is not
        // cleared afterwards, so a context call made by this step would fail the comparison as an
        // extra entry.
        machine.transit(GetParam().state);
        return members;
    }
};

TEST_P(TransitionTable, CallsTheContextInOrderAndMovesAsTheTableSays) {
    const Cell& cell = GetParam();
    RecordingContext context;
    PlaybackStateMachine machine(context);
    Members expected = prepare(machine);
    // Only the listed changes are applied to the starting members, so the final comparison also
    // catches a change the row does not mention.
    cell.changes(expected);

    deliver(context, machine, cell.event);

    EXPECT_EQ(context.calls, cell.calls);
    EXPECT_EQ(machine.currentId(), cell.target) << machine.current().name();
    EXPECT_EQ(Members::of(machine), expected);
}

TEST_P(TransitionTable, AFailedSendRestoresTheStateBeforeTheEvent) {
    const Cell& cell = GetParam();
    RecordingContext context;
    context.sendsFail = true;
    PlaybackStateMachine machine(context);
    prepare(machine);

    // Rows without a send cannot fail, so they must reach their normal target even with sendsFail
    // set.
    if (!sends(cell.calls)) {
        deliver(context, machine, cell.event);
        EXPECT_EQ(machine.currentId(), cell.target);
        return;
    }
    EXPECT_THROW(deliver(context, machine, cell.event), foundation::Exception);
    // For example, changeChannels in Playing must end in Playing again, although the mask
    // notification went out before the stop failed. The members are not compared here, only the
    // state.
    EXPECT_EQ(machine.currentId(), cell.settlesOnFailure.value_or(cell.state)) << machine.current().name();
    if (cell.settlesOnFailure) {
        // The recorder stopped and the new request could not be sent: the listener hears of it.
        EXPECT_EQ(context.calls.back(), kStoppedCall);
        EXPECT_FALSE(machine.stoppedWasPlaying());
    }
}

INSTANTIATE_TEST_SUITE_P(PlaybackStateMachine, TransitionTable, testing::ValuesIn(transitionTable()),
                         cellName);

// ---- sequences the single cells do not show

class MachineSequence : public testing::Test {
protected:
    MachineSequence() {
        // connected leads to StorageUnknown and storageChanged from there to Initial. The order
        // matters, because storageChanged has no effect while disconnected.
        machine.connected();
        machine.storageChanged();
    }
    codec::MediaFrame frame;
    RecordingContext context;
    // Declared after context because it is constructed from it, and members are initialised in
    // declaration order.
    PlaybackStateMachine machine{context};
};

TEST_F(MachineSequence, OnlyTheLastRequestGivenWhileWaitingForTheStopIsSent) {
    const PlaybackCommand first = playCommand(PlayRequest::kPlay, 0x1);
    const PlaybackCommand second = playCommand(PlayRequest::kPlay, 0x2);
    const PlaybackCommand third = playCommand(PlayRequest::kStep, 0x4);
    machine.play(first);
    machine.play(second);
    machine.play(third);
    // Drops the first command's request and the stop caused by the second. The third only replaced
    // the parked command.
    context.calls.clear();

    machine.stopped(1);

    EXPECT_EQ(context.calls, (std::vector<std::string>{issued(third), currentRequest(third)}));
    EXPECT_EQ(machine.currentId(), Id::kWaitingForReply);
}

TEST_F(MachineSequence, PlayStartedIsToldOnceAndFramesWhileWaitingForTheStopAreDropped) {
    machine.play(playCommand(PlayRequest::kPlay, 0x1));
    // The first frame starts playback even though positionFrame is false. It and the next one are
    // delivered, while the one after stop() gets an empty answer, which gives one start and two
    // frames.
    context.receive(machine, frame, false, {});
    context.receive(machine, frame, true, {});
    machine.stop();
    context.receive(machine, frame, true, {});

    int started = 0;
    int frames = 0;
    for (const std::string& call : context.calls) {
        started += call.starts_with("notifyPlayStarted") ? 1 : 0;
        frames += call.starts_with("deliverMedia") ? 1 : 0;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(frames, 2);
}

TEST_F(MachineSequence, AStorageChangeWhilePlayingIgnoresTheStopNoticeThatFollows) {
    machine.play(playCommand(PlayRequest::kPlay, 0x1));
    context.receive(machine, frame, true, {});
    machine.storageChangeRequested();
    context.calls.clear();

    // The storage change left the machine in StorageUnknown, where both this late notice and the
    // following play are ignored.
    machine.stopped(1);
    machine.play(playCommand(PlayRequest::kPlay, 0x1));

    EXPECT_TRUE(context.calls.empty());
    EXPECT_EQ(machine.currentId(), Id::kStorageUnknown);
}

TEST_F(MachineSequence, AfterAFailedRequestTheNextPlayIsSentNotTurnedIntoAPause) {
    context.sendsFail = true;
    EXPECT_THROW(machine.play(playCommand(PlayRequest::kPlay, 0x1)), foundation::Exception);
    context.sendsFail = false;
    // Removes the failed attempt, which was logged before it threw.
    context.calls.clear();

    const PlaybackCommand retry = playCommand(PlayRequest::kPlay, 0x1);
    // The failure left the machine in Initial, so this play is issued directly. Had it remained in
    // WaitingForReply, the same call would have sent requestStop.
    machine.play(retry);

    EXPECT_EQ(context.calls, (std::vector<std::string>{issued(retry), currentRequest(retry)}));
}

// The local client reports a failed play by delivering stopped from inside issueRequest.
class ReenteringContext : public RecordingContext {
public:
    void issueRequest(PlaybackStateMachine& machine, const PlaybackCommand& command) override {
        RecordingContext::issueRequest(machine, command);
        // Runs before the outer play has returned, so the machine must cope with a nested event
        // while still handling the first.
        machine.stopped(2);
    }
};

TEST(PlaybackStateMachineLock, AContextMayDeliverAnEventFromInsideAnEvent) {
    ReenteringContext context;
    PlaybackStateMachine machine(context);
    machine.connected();
    machine.storageChanged();

    machine.requestPlay(PlayRequest{});

    // Initial ignores stopped, so ending here shows that the machine had left Initial before
    // issueRequest was called, and that the outer event did not overwrite the nested one's result
    // on return.
    EXPECT_EQ(machine.currentId(), Id::kStopped);
    // Searches for the entry instead of comparing the whole list, so its place relative to
    // setCurrentRequest is left open.
    EXPECT_NE(std::find(context.calls.begin(), context.calls.end(), "notifyStopped(2)"), context.calls.end());
}

}  // namespace
}  // namespace network
