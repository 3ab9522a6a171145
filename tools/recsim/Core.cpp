/*
 * Holds what the simulated recorders share: listening sockets, the accept thread, running
 * connections, scenarios and the transcript. The constructor checks the options and loads streams
 * and recordings, start binds a run of consecutive ports per recorder and starts the accept
 * thread, and stop ends that thread before it joins the connections. accept gives a new socket its
 * service and its record and hands them to a Connection, which reports back through record,
 * appendNote and the mark methods. _mutex guards the records, the scenarios and the running list;
 * a change to the records or scenarios ends in changed, which wakes waitUntil.
 */
#include "tools/recsim/Core.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "tools/recsim/Connection.h"
#include "tools/recsim/LiveService.h"
#include "tools/recsim/PlaybackService.h"

namespace recsim {

namespace {

// How many connections the kernel may queue per port until the accept thread comes to them.
constexpr int kBacklog = 128;
// Tries before --base-port 0 gives up finding three consecutive free ports.
constexpr int kPortAttempts = 200;
constexpr int kMostRecorders = 256;
constexpr auto kRecheck = std::chrono::milliseconds(10);
constexpr double kFastestPace = 64.0;

// waitUntil's limit is a hang guard, never a measure of speed: the slow test passes (the
// sanitizer trees) set TORVO_TEST_TIME_FACTOR, and it scales like the tests' own guards.
std::chrono::milliseconds scaledWaitLimit(std::chrono::milliseconds limit) {
    // Read once, at the first wait. A missing value, one that is no number and one below 1 all
    // count as 1, so limits can grow but not shrink: a factor of 3 turns 2000 ms into 6000 ms,
    // while 0.5 leaves 2000.
    static const double factor = [] {
        const char* text = std::getenv("TORVO_TEST_TIME_FACTOR");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(limit.count() * factor));
}

// A listening socket on 127.0.0.1:port (0: the kernel's choice); none, with errno, when the
// port cannot be had.
foundation::UniqueFd listenOn(std::uint16_t port) {
    foundation::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return fd;
    }
    // Lets a restarted simulator bind a fixed port while connections of the previous run are still
    // in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), kBacklog) != 0) {
        // Closing the descriptor may overwrite errno, which bindRecorder puts into its message.
        const int saved = errno;
        fd.reset();
        errno = saved;
    }
    return fd;
}

// Tells which port the kernel chose for a socket bound to port 0. The address starts zeroed, so a
// failed call yields 0.
std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The texts are three characters wide, trailing blank included, so that what follows lines up in
// the transcript.
const char* directionText(Direction direction) {
    switch (direction) {
        case Direction::kIn:
            return "in ";
        case Direction::kOut:
            return "out";
        case Direction::kEvent:
            return "---";
    }
    return "?";
}

}  // namespace

// Bad options are refused here, before there is a thread or a listening socket to clean up. _login
// reads _options, so _options must be declared before it: members are initialised in the order of
// their declaration.
Simulator::Core::Core(SimulatorOptions options)
    : _options(std::move(options)),
      _login(_options.user, _options.password),
      _startTime(std::chrono::steady_clock::now()) {
    if (_options.recorders < 1 || _options.recorders > kMostRecorders) {
        throw SimulatorException("the number of recorders must be 1 to " + std::to_string(kMostRecorders));
    }
    // The last port used is the base plus the number of ports minus 1. With three ports per
    // recorder and 2 recorders, base 65530 ends at 65535 and passes, while 65531 would end at
    // 65536 and is refused.
    if (_options.basePort != 0 && _options.basePort + kPortsPerRecorder * _options.recorders - 1 > 65535) {
        throw SimulatorException("the ports from the base port on run past 65535");
    }
    if (!_options.password.empty()) {
        // The login check keeps its own copy; this one is not needed any more.
        explicit_bzero(_options.password.data(), _options.password.size());
        _options.password.clear();
    }
    // The size stays as set here, so an index that checkRecorder accepts is valid for the life of
    // the core.
    _recorders.resize(static_cast<std::size_t>(_options.recorders));
    if (_options.live) {
        const LiveOptions& live = *_options.live;
        if (live.cameras < 1 || live.cameras > kMostCameras) {
            throw SimulatorException("the number of cameras must be 1 to " + std::to_string(kMostCameras));
        }
        if (live.keptAccessUnits < 0) {
            throw SimulatorException("the number of kept access units cannot be negative");
        }
        if (!live.streamPath.empty()) {
            _stream = H264Stream::load(live.streamPath);
        }
        for (int recorder = 0; recorder < _options.recorders; ++recorder) {
            _live.push_back(std::make_unique<LiveRecorderState>(live.cameras, live.keptAccessUnits));
        }
        if (!live.cameraStreamPrefix.empty()) {
            for (int recorder = 0; recorder < _options.recorders; ++recorder) {
                auto& streams = _cameraStreams.emplace_back();
                for (int camera = 0; camera < live.cameras; ++camera) {
                    // Files are numbered from 1 across all recorders: with 4 cameras each, camera
                    // 2 of recorder 1, both counted from 0, loads number 1 * 4 + 2 + 1 = 7.
                    streams.push_back(H264Stream::load(live.cameraStreamPrefix +
                                                       std::to_string(recorder * live.cameras + camera + 1) +
                                                       ".264"));
                }
            }
            // Without a stream of its own the service falls back to the first camera of the first
            // recorder. Both front calls have an element, since recorders and cameras were checked
            // to be at least 1.
            if (_stream == nullptr) {
                _stream = _cameraStreams.front().front();
            }
        }
    }
    if (_options.playback) {
        setUpPlayback(*_options.playback);
    }
}

void Simulator::Core::setUpPlayback(const PlaybackOptions& playback) {
    // Written as a negated range so that NaN is refused too: its comparisons are false, and "pace
    // < 0 || pace > 64" would let it through.
    if (!(playback.pace >= 0 && playback.pace <= kFastestPace)) {
        throw SimulatorException("the playback pace must be 0 to 64");
    }
    if (playback.frameBytes < 0 || playback.frameBytes > kLargestFramePayload - 0x1000) {
        throw SimulatorException("the playback frame size must be 0 to " +
                                 std::to_string(kLargestFramePayload - 0x1000));
    }
    if (playback.stopDelayMs < 0 || playback.stopDelayMs > 60000) {
        throw SimulatorException("the playback stop delay must be 0 to 60000 ms");
    }
    // Recordings passed in by the caller win, and the stream path is then not loaded. Otherwise
    // the defaults are built, with a null stream when no path is given. One constant object serves
    // all recorders.
    _recordings = playback.recordings;
    if (!_recordings) {
        std::shared_ptr<const H264Stream> stream;
        if (!playback.streamPath.empty()) {
            stream = H264Stream::load(playback.streamPath);
        }
        _recordings = std::make_shared<const Recordings>(defaultRecordings(std::move(stream)));
    }
    // Default recordings are checked as well as given ones, and a failure is passed on as the same
    // exception type as the other refused options.
    try {
        _recordings->check();
    } catch (const RecordingsException& error) {
        throw SimulatorException(std::string("the playback recordings: ") + error.getMessage());
    }
    for (int recorder = 0; recorder < _options.recorders; ++recorder) {
        // The callback takes _mutex, so a recorder state must not call it from code that already
        // holds that mutex. It also points at this core, which the state must not outlive.
        _playback.push_back(std::make_unique<PlaybackRecorderState>([this] { notifyChanged(); }));
    }
}

// The threads use the core's members, so they have to be joined before those are destroyed. For a
// core that was not started stop returns at once.
Simulator::Core::~Core() {
    stop();
}

// Works once: _started is set before the ports are bound, so a start that failed cannot be
// repeated on the same core.
void Simulator::Core::start() {
    std::lock_guard lifecycle(_lifecycle);
    if (_started) {
        throw SimulatorException("the simulator was already started");
    }
    _started = true;
    // The accept thread polls without a time limit; writing to this descriptor is how stop wakes
    // it.
    _wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!_wake.valid()) {
        throw foundation::SystemException();
    }
    try {
        bindAll();
    } catch (...) {
        // Gives back the ports bound so far at once, instead of keeping them until the core is
        // destroyed.
        _listeners.clear();
        throw;
    }
    // Started after the last port is bound: acceptLoop reads _listeners without a lock, so the
    // list must not change while the thread runs.
    _acceptor = std::thread([this] { acceptLoop(); });
}

void Simulator::Core::bindAll() {
    for (int recorder = 0; recorder < _options.recorders; ++recorder) {
        bindRecorder(recorder);
    }
}

// With a base port the numbers are fixed and a taken one is an error. With base 0 the kernel picks
// the first port and the two after it are tried, up to kPortAttempts times.
void Simulator::Core::bindRecorder(int recorder) {
    const auto add = [&](foundation::UniqueFd fd, int kind) {
        _listeners.push_back({std::move(fd), recorder, static_cast<PortKind>(kind)});
    };
    if (_options.basePort != 0) {
        // With base 9000 and three ports per recorder, recorder 2 gets 9006 to 9008.
        const int base = _options.basePort + kPortsPerRecorder * recorder;
        for (int kind = 0; kind < kPortsPerRecorder; ++kind) {
            foundation::UniqueFd fd = listenOn(static_cast<std::uint16_t>(base + kind));
            if (!fd.valid()) {
                throw SimulatorException("cannot listen on 127.0.0.1:" + std::to_string(base + kind) + ": " +
                                         std::strerror(errno));
            }
            add(std::move(fd), kind);
        }
        // port may read the number from another thread while the recorders are still being bound.
        std::lock_guard lock(_mutex);
        _recorders[static_cast<std::size_t>(recorder)].basePort = static_cast<std::uint16_t>(base);
        return;
    }
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        foundation::UniqueFd first = listenOn(0);
        if (!first.valid()) {
            throw SimulatorException(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
        }
        const int base = boundPort(first.get());
        foundation::UniqueFd second;
        foundation::UniqueFd third;
        // Past 65535 the cast to 16 bits would wrap round: 65535 + 1 becomes 0, which asks the
        // kernel for an arbitrary port.
        if (base + 2 <= 65535) {
            second = listenOn(static_cast<std::uint16_t>(base + 1));
            if (second.valid()) {
                third = listenOn(static_cast<std::uint16_t>(base + 2));
            }
        }
        // The third socket is tried only after the second was bound, so this covers all three.
        // Otherwise the sockets close at the end of the pass: if the kernel gives 40000 and 40001
        // is taken, the next pass starts from a new port.
        if (third.valid()) {
            add(std::move(first), 0);
            add(std::move(second), 1);
            add(std::move(third), 2);
            std::lock_guard lock(_mutex);
            _recorders[static_cast<std::size_t>(recorder)].basePort = static_cast<std::uint16_t>(base);
            return;
        }
    }
    throw SimulatorException("found no three consecutive free ports on 127.0.0.1");
}

// The flag is set before the wake-up, so the woken thread sees it. The accept thread is joined
// first, and after that no connection can be added to the list taken below. Another caller waits
// on _lifecycle until the first is done and then returns.
void Simulator::Core::stop() {
    std::lock_guard lifecycle(_lifecycle);
    if (!_started || _stopped) {
        return;
    }
    _stopped = true;
    _stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wake.get(), &one, sizeof one);
    if (_acceptor.joinable()) {
        _acceptor.join();
    }
    _listeners.clear();
    std::vector<std::shared_ptr<Connection>> running;
    {
        // The list is taken out under the mutex but the joins happen without it: a connection's
        // thread still records its end and needs _mutex for that, so joining under the mutex would
        // deadlock.
        std::lock_guard lock(_mutex);
        running.swap(_running);
    }
    for (const auto& connection : running) {
        connection->stopAndJoin();
    }
    running.clear();
    // Closed last, after the thread that polled it has ended.
    _wake.reset();
}

// Entry 0 is the wake-up descriptor, so entry i belongs to listener i - 1. With no time limit on
// the poll, finished connections are reaped after the next wake-up by a client; those left over
// are joined by stop.
void Simulator::Core::acceptLoop() {
    std::vector<pollfd> watched;
    watched.push_back({_wake.get(), POLLIN, 0});
    for (const Listener& listener : _listeners) {
        watched.push_back({listener.fd.get(), POLLIN, 0});
    }
    while (!_stopping) {
        const int ready = ::poll(watched.data(), watched.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "recsim: poll failed: %s\n", std::strerror(errno));
            return;
        }
        if (_stopping) {
            return;
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) != 0) {
                accept(_listeners[i - 1]);
            }
        }
        reapFinished();
    }
}

// The built-in live and playback services come before the factory on their own ports; the factory
// serves the remaining ports, and those two when their service is switched off.
void Simulator::Core::accept(const Listener& listener) {
    const int fd = ::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;  // the client gave up before we came to it, or descriptors ran out: try again later
    }
    // Without this the kernel may hold a small packet back until earlier data has been
    // acknowledged, which would distort the timing of replies.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::unique_ptr<IService> service;
    // A factory that throws is reported and leaves the service null. The connection is still
    // served: handshake and login work, and further packets are noted as ignored.
    try {
        if (_options.live && listener.kind == PortKind::kLive) {
            LiveContext context;
            context.recorder = listener.recorder;
            // A plain pointer is enough: the core owns the state, and stop joins the connections
            // before the core's members go.
            context.state = _live[static_cast<std::size_t>(listener.recorder)].get();
            context.stream = _stream;
            if (!_cameraStreams.empty()) {
                context.cameraStreams = _cameraStreams[static_cast<std::size_t>(listener.recorder)];
            }
            context.options = &*_options.live;
            // Fetches the scenario anew at each call, so the service sees switches set later. The
            // call locks _mutex and must not be made by code that holds it.
            context.scenario = [this, recorder = listener.recorder] { return scenario(recorder); };
            service = std::make_unique<LiveService>(std::move(context));
        } else if (_options.playback && listener.kind == PortKind::kPlayback) {
            PlaybackContext context;
            context.recorder = listener.recorder;
            context.state = _playback[static_cast<std::size_t>(listener.recorder)].get();
            context.recordings = _recordings;
            context.options = &*_options.playback;
            context.scenario = [this, recorder = listener.recorder] { return scenario(recorder); };
            service = std::make_unique<PlaybackService>(std::move(context));
        } else if (_options.services) {
            service = _options.services(listener.recorder, listener.kind);
        }
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "recsim: the service factory failed: %s\n", error.getMessage());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "recsim: the service factory failed: %s\n", error.what());
    }
    // The record comes first because the connection's thread writes to it by id as soon as it
    // runs.
    const int id = openRecord(listener.recorder, listener.kind);
    auto connection =
        std::make_shared<Connection>(*this, id, listener.recorder, listener.kind, fd, std::move(service));
    {
        // Listed before it starts, so that a connection whose thread runs can be found by
        // loggedInOf.
        std::lock_guard lock(_mutex);
        _running.push_back(connection);
    }
    connection->start();
}

// Connections are moved out under the mutex and joined after it is released. The last reference
// may go at the end of this method, and the destructor then also runs without the mutex.
void Simulator::Core::reapFinished() {
    std::vector<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(_mutex);
        for (auto it = _running.begin(); it != _running.end();) {
            if ((*it)->finished()) {
                finished.push_back(std::move(*it));
                // erase returns the element after the removed one, so the iterator is advanced
                // only in the other branch.
                it = _running.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& connection : finished) {
        connection->stopAndJoin();
    }
}

// Gives 0 until the recorder's ports are bound. The value of PortKind is the offset from the
// recorder's first port, the same numbering that bindRecorder uses.
std::uint16_t Simulator::Core::port(int recorder, PortKind kind) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    const std::uint16_t base = _recorders[static_cast<std::size_t>(recorder)].basePort;
    return base == 0 ? 0 : static_cast<std::uint16_t>(base + static_cast<int>(kind));
}

// Needs no lock, because the number of recorders does not change after construction. Callers run
// it before they use the recorder as an index.
void Simulator::Core::checkRecorder(int recorder) const {
    if (recorder < 0 || recorder >= _options.recorders) {
        throw SimulatorException("no recorder " + std::to_string(recorder) + " (there are " +
                                 std::to_string(_options.recorders) + ")");
    }
}

// The switches are applied on top of those already set; clearScenario is the way back to the
// defaults. Open connections pick up the change on their next pass through serve.
void Simulator::Core::setScenario(int recorder, std::string_view switches) {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    applySwitches(_recorders[static_cast<std::size_t>(recorder)].scenario, switches);
    if (!_live.empty()) {
        // Called with _mutex held, so scenarioChanged must not call back into a core method that
        // locks it.
        _live[static_cast<std::size_t>(recorder)]->scenarioChanged();
    }
    changed();
}

void Simulator::Core::clearScenario(int recorder) {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    _recorders[static_cast<std::size_t>(recorder)].scenario = Scenario();
    if (!_live.empty()) {
        _live[static_cast<std::size_t>(recorder)]->scenarioChanged();
    }
    changed();
}

// Works without the lock, since _live is filled in the constructor and not changed later. The
// reference is good for as long as the core exists.
LiveRecorderState& Simulator::Core::live(int recorder) const {
    checkRecorder(recorder);
    if (_live.empty()) {
        throw SimulatorException("the simulator runs without the live service");
    }
    return *_live[static_cast<std::size_t>(recorder)];
}

PlaybackRecorderState& Simulator::Core::playback(int recorder) const {
    checkRecorder(recorder);
    if (_playback.empty()) {
        throw SimulatorException("the simulator runs without the playback service");
    }
    return *_playback[static_cast<std::size_t>(recorder)];
}

// For callers outside the core that do not hold _mutex; the core's own methods hold it already and
// call changed directly.
void Simulator::Core::notifyChanged() {
    std::lock_guard lock(_mutex);
    changed();
}

// Returns a copy, so the caller can use it without the lock while another thread changes the
// switches.
Scenario Simulator::Core::scenario(int recorder) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    return _recorders[static_cast<std::size_t>(recorder)].scenario;
}

// The id is the record's index in _records. Records are not removed when connections close, so ids
// stay valid and the transcript keeps what closed connections did.
int Simulator::Core::openRecord(int recorder, PortKind port) {
    std::lock_guard lock(_mutex);
    ConnectionRecord record;
    record.id = static_cast<int>(_records.size());
    record.recorder = recorder;
    record.port = port;
    _records.push_back(std::move(record));
    changed();
    return _records.back().id;
}

// The line is formatted under the mutex, since another thread may add records and move them in
// memory. The trace function is called after the mutex is released and may therefore use the core
// itself; lines of two threads can come out in a different order than their entries were made.
void Simulator::Core::record(int id, Direction direction, std::uint16_t type, std::int64_t payloadLength,
                             std::string note) {
    std::string line;
    {
        std::lock_guard lock(_mutex);
        ConnectionRecord& record = _records[static_cast<std::size_t>(id)];
        record.entries.push_back(
            {std::chrono::steady_clock::now(), direction, type, payloadLength, std::move(note)});
        if (_options.trace) {
            line = formatLine(record, record.entries.back());
        }
        changed();
    }
    if (_options.trace) {
        _options.trace(line);
    }
}

// Looks from the end for the newest incoming entry, past replies and events recorded since. A
// first note "a" and then "b" on a packet without a note give "a; b". Without an incoming entry
// the text is dropped.
void Simulator::Core::appendNote(int id, std::string_view text) {
    std::string line;
    {
        std::lock_guard lock(_mutex);
        ConnectionRecord& record = _records[static_cast<std::size_t>(id)];
        for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
            if (it->direction == Direction::kIn) {
                it->note += it->note.empty() ? "" : "; ";
                it->note += text;
                // The packet's line went out before the service read it; a reader of the trace
                // sees what the packet asked for only in the line printed again with its note.
                if (_options.trace) {
                    line = formatLine(record, *it);
                }
                break;
            }
        }
        changed();
    }
    // The line is empty when there is no trace function, so this test also keeps an unset one from
    // being called.
    if (!line.empty()) {
        _options.trace(line);
    }
}

// The mark stays after the connection closes, which lets sessions count past logins too.
void Simulator::Core::markLoggedIn(int id) {
    std::lock_guard lock(_mutex);
    _records[static_cast<std::size_t>(id)].loggedIn = true;
    changed();
}

void Simulator::Core::markClosed(int id) {
    std::lock_guard lock(_mutex);
    _records[static_cast<std::size_t>(id)].open = false;
    changed();
}

// Repeats are kept: the list shows the types in the order they were reported, once per report.
void Simulator::Core::addUnsupported(int recorder, std::uint16_t type) {
    std::lock_guard lock(_mutex);
    _recorders[static_cast<std::size_t>(recorder)].unsupported.push_back(type);
    changed();
}

// Returns copies of open and closed connections alike, a snapshot that later traffic does not
// change.
std::vector<ConnectionRecord> Simulator::Core::connections(int recorder) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    std::vector<ConnectionRecord> found;
    for (const ConnectionRecord& record : _records) {
        if (record.recorder == recorder) {
            found.push_back(record);
        }
    }
    return found;
}

std::vector<std::uint16_t> Simulator::Core::unsupportedTypes(int recorder) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    return _recorders[static_cast<std::size_t>(recorder)].unsupported;
}

// Counts over closed connections as well. Connection records its events with type 0, so asking for
// kEvent with type 0 counts them.
int Simulator::Core::count(int recorder, Direction direction, std::uint16_t type) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    int found = 0;
    for (const ConnectionRecord& record : _records) {
        if (record.recorder != recorder) {
            continue;
        }
        for (const TranscriptEntry& entry : record.entries) {
            found += entry.direction == direction && entry.type == type ? 1 : 0;
        }
    }
    return found;
}

int Simulator::Core::openConnections(int recorder, bool loggedInOnly) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    int found = 0;
    for (const ConnectionRecord& record : _records) {
        found += record.recorder == recorder && record.open && (!loggedInOnly || record.loggedIn) ? 1 : 0;
    }
    return found;
}

// Logins that were refused or left unanswered do not count. Three logged-in connections of which
// one has closed give a total of 3 and 2 open.
SessionCount Simulator::Core::sessions(int recorder, PortKind port) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    SessionCount count;
    for (const ConnectionRecord& record : _records) {
        if (record.recorder != recorder || record.port != port || !record.loggedIn) {
            continue;
        }
        ++count.total;
        count.open += record.open ? 1 : 0;
    }
    return count;
}

// Ordered by connection and then by time within it, so lines of connections that ran side by side
// are not interleaved.
std::string Simulator::Core::transcriptText(int recorder) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    std::string text;
    for (const ConnectionRecord& record : _records) {
        if (record.recorder != recorder) {
            continue;
        }
        for (const TranscriptEntry& entry : record.entries) {
            text += formatLine(record, entry);
            text += '\n';
        }
    }
    return text;
}

// Seconds count from the construction of the core. An event shows no type or length and joins its
// note with a blank; a packet's note follows a colon, as in "type 5 length 40: probe". The note is
// appended outside the fixed buffer, so its length does not matter there.
std::string Simulator::Core::formatLine(const ConnectionRecord& record, const TranscriptEntry& entry) const {
    const double seconds = std::chrono::duration<double>(entry.time - _startTime).count();
    char head[128];
    if (entry.direction == Direction::kEvent) {
        std::snprintf(head, sizeof head, "recorder %d %s #%d %.3f %s", record.recorder, portName(record.port),
                      record.id, seconds, directionText(entry.direction));
    } else {
        std::snprintf(head, sizeof head, "recorder %d %s #%d %.3f %s type %u length %" PRId64,
                      record.recorder, portName(record.port), record.id, seconds,
                      directionText(entry.direction), entry.type, entry.payloadLength);
    }
    std::string line = head;
    if (!entry.note.empty()) {
        line += entry.direction == Direction::kEvent ? " " : ": ";
        line += entry.note;
    }
    return line;
}

// The condition is tested at least once, even with a timeout of 0, and without the mutex, because
// it will usually call core methods that lock it.
bool Simulator::Core::waitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + scaledWaitLimit(timeout);
    std::unique_lock lock(_mutex);
    while (true) {
        // Read before the condition is tested. A change during the test makes the numbers differ,
        // so the wait below is skipped and the condition tested again; no notice is lost.
        const std::uint64_t seen = _generation;
        lock.unlock();
        if (condition()) {
            return true;
        }
        lock.lock();
        // Frame counts change without a notice: look again at least every 10 ms.
        const auto recheck = std::min(deadline, std::chrono::steady_clock::now() + kRecheck);
        // Stays in the wait after a wake-up that brought no change. With a limit of 25 ms and no
        // changes the condition is tested at about 0, 10, 20 and 25 ms.
        while (_generation == seen) {
            if (_changed.wait_until(lock, recheck) == std::cv_status::timeout && _generation == seen) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    lock.unlock();
                    // One last look after the deadline catches a condition that came true without
                    // a notice during the final wait.
                    return condition();
                }
                break;
            }
        }
    }
}

// The shared pointers keep a connection alive even if it is reaped meanwhile. The caller sends
// after _mutex is released, which it must be, since a send records itself in the core. A
// connection that has closed by then makes sendOnRequest return false.
std::vector<std::shared_ptr<Connection>> Simulator::Core::loggedInOf(int recorder) const {
    checkRecorder(recorder);
    std::lock_guard lock(_mutex);
    std::vector<std::shared_ptr<Connection>> found;
    for (const auto& connection : _running) {
        if (connection->recorder() == recorder && connection->loggedIn()) {
            found.push_back(connection);
        }
    }
    return found;
}

// The caller holds _mutex. The number goes up along with the notice, so that a thread that is
// testing its condition and not yet waiting still learns of the change.
void Simulator::Core::changed() {
    ++_generation;
    _changed.notify_all();
}

}  // namespace recsim
