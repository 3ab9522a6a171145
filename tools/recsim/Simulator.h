#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "network/protocol/Packet.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveOptions.h"
#include "tools/recsim/PlaybackOptions.h"
#include "tools/recsim/Scenario.h"
#include "tools/recsim/Service.h"

// The recorder simulator: R recorders, each serving the common protocol layer (handshake,
// login, alive checks, FIN) on three TCP ports of 127.0.0.1, with per-recorder misbehaviour
// switches and a transcript of every connection. Tests run it in-process; the recsim program
// wraps it for the command line. docs/recorder-simulator.md describes what it sends.
namespace recsim {

inline constexpr std::string_view kDefaultUser = "admin";
inline constexpr std::string_view kDefaultPassword = "1234";
// The product code of ProductInfo unless a scenario names another.
inline constexpr std::uint32_t kDefaultProductCode = 1016;

// The simulator could not start (no ports, bad options) or was asked about a recorder it does
// not have.
class SimulatorException : public foundation::Exception {
public:
    explicit SimulatorException(std::string_view message,
                                std::source_location where = std::source_location::current()) noexcept;
};

enum class Direction {
    kIn,     // a packet from the client
    kOut,    // a packet to the client
    kEvent,  // accepted, closed, a malformed packet, ...
};

// One line of a connection's transcript. Passwords, keys and digests never appear: where a
// packet carries one, the note shows "***".
struct TranscriptEntry {
    std::chrono::steady_clock::time_point time;
    Direction direction = Direction::kEvent;
    std::uint16_t type = 0;          // 0 for events
    std::int64_t payloadLength = 0;  // as the header announced it
    std::string note;
};

// Everything recorded about one accepted connection. Records outlive their connections, so a
// test can read what a closed connection saw.
struct ConnectionRecord {
    int id = 0;  // 0, 1, 2, ... in the order of acceptance, over all recorders
    int recorder = 0;
    PortKind port = PortKind::kLive;
    bool open = true;
    bool loggedIn = false;  // a login was answered with code 1 on this connection
    std::vector<TranscriptEntry> entries;
};

// The sessions of one port of a recorder: its connections whose client logged in (a login
// answered with code 1), over the simulator's life and those still open.
struct SessionCount {
    int total = 0;
    int open = 0;
    bool operator==(const SessionCount&) const = default;
};

struct SimulatorOptions {
    int recorders = 1;
    // 0: each recorder gets three consecutive free ports of the kernel's choosing. Otherwise
    // recorder i serves basePort + 3i, + 3i + 1, + 3i + 2, and start() fails when one is taken.
    std::uint16_t basePort = 0;
    std::string user{kDefaultUser};
    std::string password{kDefaultPassword};
    // Receives every transcript line as it is recorded, from the connections' threads (one
    // call at a time per connection; calls of different connections may overlap).
    std::function<void(std::string_view line)> trace;
    // The service of each port above the common layer; empty: the common layer alone.
    ServiceFactory services;
    // When set, every recorder's live port serves the live service with these options (the
    // factory above is then not asked for live ports).
    std::optional<LiveOptions> live;
    // When set, every recorder's playback port serves the playback service with these options
    // (the factory above is then not asked for playback ports).
    std::optional<PlaybackOptions> playback;
};

// The in-process simulator.
//
// Contract:
// - The constructor throws SimulatorException for options it cannot use (recorders, ports,
//   cameras, playback pace and recordings) and StreamException when the live or playback stream
//   or its sidecar cannot be read.
// - A simulator starts once. start() binds every port on 127.0.0.1 only (never another
//   address), starts one accepting thread and then one thread per accepted connection; it
//   throws SimulatorException when the ports cannot be bound. stop() (also run by the
//   destructor) closes the listeners and every connection and joins every thread; records stay
//   readable afterwards.
// - Every other call may come from any thread at any time, also while connections run; each
//   takes the simulator's lock for a moment and answers a snapshot.
// - A recorder index outside 0 .. recorders() - 1 throws SimulatorException.
// - Scenario texts are those of the command line's --scenario (docs/recorder-simulator.md).
//   A change applies from the next decision of every connection of the recorder: handshake
//   and login switches to connections that have not reached that step, after-login switches
//   to the next login, "silence" to open connections at once.
class Simulator {
public:
    explicit Simulator(int recorders = 1);
    explicit Simulator(SimulatorOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void start();
    void stop();

    int recorders() const;
    // The ports of a recorder; 0 before start().
    std::uint16_t livePort(int recorder) const;
    std::uint16_t playbackPort(int recorder) const;
    std::uint16_t setupPort(int recorder) const;
    std::uint16_t port(int recorder, PortKind kind) const;

    // Adds the comma-separated switches to the recorder's scenario (ScenarioException on a bad
    // text, which changes nothing); clearScenario makes it a well-behaved recorder again.
    void setScenario(int recorder, std::string_view switches);
    void clearScenario(int recorder);
    Scenario scenario(int recorder) const;

    // The records of the recorder's connections, in the order they were accepted.
    std::vector<ConnectionRecord> connections(int recorder) const;
    // Every type the recorder's clients named in a type 9, in arrival order.
    std::vector<std::uint16_t> unsupportedTypes(int recorder) const;
    // How many packets of the type went in the direction on all of the recorder's connections.
    int count(int recorder, Direction direction, std::uint16_t type) const;
    // Connections the simulator has accepted and not yet closed. The system completes a
    // client's connect before the simulator accepts it, and a client sees a close before the
    // count drops: wait for counts with waitUntil.
    int openConnections(int recorder) const;
    // Open connections whose client has logged in; counted before the login reply is written,
    // so a client that has read code 1 is counted.
    int loggedInConnections(int recorder) const;
    // The sessions the recorder has seen on one port; counted when the login reply is written
    // and no longer open once the simulator has seen the close (wait for counts with waitUntil).
    SessionCount sessions(int recorder, PortKind port) const;
    // The recorder's transcripts as text, one line per entry (what --trace prints).
    std::string transcriptText(int recorder) const;

    // Sends a FIN (i8 reason, text, u16 value) or an alive probe (type 7, false) on every
    // logged-in connection of the recorder, at once and whatever the scenario; answers how
    // many connections it was sent on.
    int sendFin(int recorder, int reason, std::string_view text, int value);
    int sendProbe(int recorder);

    // Waits until condition() answers true, re-asking whenever a transcript or connection
    // changes, and at least every 10 ms; false when the time-out passed first. The time-out is
    // a hang guard: TORVO_TEST_TIME_FACTOR (set by the sanitizer test passes) scales it. The
    // condition runs without the simulator's lock, so it may call the simulator.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    // Sends a finished packet on every logged-in connection of the recorder's port, at once and
    // whatever the scenario (LiveWire.h writes the live records); answers how many it went on.
    int send(int recorder, PortKind port, const network::Packet& packet, std::string_view note);

    // ---- The live service (options.live set; otherwise these throw SimulatorException) ----
    // The stream the cameras send and its sidecar's size and rate; nullptr without a stream.
    std::shared_ptr<const H264Stream> stream() const;
    // What channel c (camera or audio channel, 0 to 15) of the recorder has sent so far, over
    // all its live connections.
    LiveChannelStats liveChannel(int recorder, int channel) const;
    // The coded data (access units, without slice tables) of the first LiveOptions::
    // keptAccessUnits video frames the camera sent, in send order, over all its connections.
    std::vector<std::vector<std::uint8_t>> sentAccessUnits(int recorder, int camera) const;
    // Writes them back to back into a file (an Annex-B stream ffprobe reads); the number of
    // units written. SimulatorException when the file cannot be written.
    int dumpAccessUnits(int recorder, int camera, const std::string& path) const;
    // What the recorder's live clients have sent, and the alarm and preset state they left.
    LiveReceived liveReceived(int recorder) const;

    // ---- The playback service (options.playback set; otherwise these throw SimulatorException) ----
    // The recordings every playback port serves (immutable): what a request must yield can be
    // worked out from them (Recordings.h, PlaybackPlan.h).
    std::shared_ptr<const Recordings> recordings() const;
    // Every request the recorder's playback clients sent, in arrival order over its connections.
    std::vector<PlaybackRequestRecord> playbackRequests(int recorder) const;
    // Every stream the recorder ran, in the order they began.
    std::vector<PlaybackStreamRecord> playbackStreams(int recorder) const;

    class Core;

private:
    std::unique_ptr<Core> _core;
};

}  // namespace recsim
