#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/UniqueFd.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveState.h"
#include "tools/recsim/LoginCheck.h"
#include "tools/recsim/PlaybackState.h"
#include "tools/recsim/Simulator.h"

namespace recsim {

class Connection;

// The simulator's shared state and its accepting thread (internal to recsim_core). One mutex
// guards the scenarios, the records and the list of running connections; a condition tells
// waiters that something changed. Connections call in from their own threads.
class Simulator::Core {
public:
    explicit Core(SimulatorOptions options);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void start();
    void stop();

    const SimulatorOptions& options() const { return _options; }
    const LoginCheck& login() const { return _login; }
    bool stopping() const { return _stopping.load(); }
    std::uint16_t port(int recorder, PortKind kind) const;

    void setScenario(int recorder, std::string_view switches);
    void clearScenario(int recorder);
    Scenario scenario(int recorder) const;

    // Recording, from the connections.
    int openRecord(int recorder, PortKind port);
    void record(int id, Direction direction, std::uint16_t type, std::int64_t payloadLength,
                std::string note);
    // Adds "; text" to the connection's last incoming entry (a service's note).
    void appendNote(int id, std::string_view text);
    void markLoggedIn(int id);
    void markClosed(int id);
    void addUnsupported(int recorder, std::uint16_t type);

    // Reading, from anyone.
    std::vector<ConnectionRecord> connections(int recorder) const;
    std::vector<std::uint16_t> unsupportedTypes(int recorder) const;
    int count(int recorder, Direction direction, std::uint16_t type) const;
    int openConnections(int recorder, bool loggedInOnly) const;
    SessionCount sessions(int recorder, PortKind port) const;
    std::string transcriptText(int recorder) const;
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    // The recorder's logged-in connections, for the on-demand sends.
    std::vector<std::shared_ptr<Connection>> loggedInOf(int recorder) const;

    // The live service's shared parts; live() throws SimulatorException without options.live.
    const std::shared_ptr<const H264Stream>& stream() const { return _stream; }
    LiveRecorderState& live(int recorder) const;

    // The playback service's shared parts; playback() throws SimulatorException without
    // options.playback.
    const std::shared_ptr<const Recordings>& recordings() const { return _recordings; }
    PlaybackRecorderState& playback(int recorder) const;

    // Tells waitUntil's waiters that something changed (for the services' own records).
    void notifyChanged();

    int recorderCount() const { return _options.recorders; }
    void checkRecorder(int recorder) const;

private:
    struct Recorder {
        Scenario scenario;
        std::uint16_t basePort = 0;
        std::vector<std::uint16_t> unsupported;
    };
    struct Listener {
        foundation::UniqueFd fd;
        int recorder = 0;
        PortKind kind = PortKind::kLive;
    };

    void setUpPlayback(const PlaybackOptions& playback);
    void bindAll();
    void bindRecorder(int recorder);
    void acceptLoop();
    void accept(const Listener& listener);
    void reapFinished();
    void changed();  // under _mutex
    std::string formatLine(const ConnectionRecord& record, const TranscriptEntry& entry) const;

    SimulatorOptions _options;
    LoginCheck _login;
    std::chrono::steady_clock::time_point _startTime;
    std::atomic<bool> _stopping{false};
    bool _started = false;
    bool _stopped = false;
    std::mutex _lifecycle;  // start and stop

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::uint64_t _generation = 0;
    std::vector<Recorder> _recorders;
    std::vector<ConnectionRecord> _records;  // by id
    std::vector<std::shared_ptr<Connection>> _running;

    std::shared_ptr<const H264Stream> _stream;
    // Per recorder, per camera: the cameras' own streams when the options name them.
    std::vector<std::vector<std::shared_ptr<const H264Stream>>> _cameraStreams;
    std::vector<std::unique_ptr<LiveRecorderState>> _live;  // by recorder, when options.live
    std::shared_ptr<const Recordings> _recordings;          // when options.playback
    std::vector<std::unique_ptr<PlaybackRecorderState>> _playback;

    std::vector<Listener> _listeners;
    foundation::UniqueFd _wake;  // eventfd that ends the accepting thread's poll
    std::thread _acceptor;
};

}  // namespace recsim
