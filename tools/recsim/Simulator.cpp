/*
 * The simulator's public calls, nearly all passed straight to Core, which holds the recorders,
 * their connections and their records. What is added here is small: building the FIN and probe
 * packets, sending one packet over a recorder's logged-in connections, range checks on channels
 * and cameras, and writing kept access units to a file.
 */
#include "tools/recsim/Simulator.h"

#include <fstream>

#include "tools/recsim/Connection.h"
#include "tools/recsim/Core.h"
#include "tools/recsim/RecorderWire.h"

namespace recsim {

SimulatorException::SimulatorException(std::string_view message, std::source_location where) noexcept
    : Exception("SimulatorException", 0, message, where) {}

namespace {

// Lets the constructor that takes a number share the one that takes options, so Core is created in
// one place.
SimulatorOptions withRecorders(int recorders) {
    SimulatorOptions options;
    options.recorders = recorders;
    return options;
}

}  // namespace

Simulator::Simulator(int recorders) : Simulator(withRecorders(recorders)) {}

// The header only declares Core, so this constructor and the destructor must be defined where
// Core.h is included; unique_ptr needs the complete type to delete it.
Simulator::Simulator(SimulatorOptions options) : _core(std::make_unique<Core>(std::move(options))) {}

Simulator::~Simulator() {
    // The owner may have called stop() already, so Core::stop has to accept a second call.
    _core->stop();
}

void Simulator::start() {
    _core->start();
}

void Simulator::stop() {
    _core->stop();
}

int Simulator::recorders() const {
    return _core->recorderCount();
}

std::uint16_t Simulator::livePort(int recorder) const {
    return _core->port(recorder, PortKind::kLive);
}

std::uint16_t Simulator::playbackPort(int recorder) const {
    return _core->port(recorder, PortKind::kPlayback);
}

std::uint16_t Simulator::setupPort(int recorder) const {
    return _core->port(recorder, PortKind::kSetup);
}

std::uint16_t Simulator::port(int recorder, PortKind kind) const {
    return _core->port(recorder, kind);
}

void Simulator::setScenario(int recorder, std::string_view switches) {
    _core->setScenario(recorder, switches);
}

void Simulator::clearScenario(int recorder) {
    _core->clearScenario(recorder);
}

Scenario Simulator::scenario(int recorder) const {
    return _core->scenario(recorder);
}

std::vector<ConnectionRecord> Simulator::connections(int recorder) const {
    return _core->connections(recorder);
}

std::vector<std::uint16_t> Simulator::unsupportedTypes(int recorder) const {
    return _core->unsupportedTypes(recorder);
}

int Simulator::count(int recorder, Direction direction, std::uint16_t type) const {
    return _core->count(recorder, direction, type);
}

int Simulator::openConnections(int recorder) const {
    return _core->openConnections(recorder, false);
}

int Simulator::loggedInConnections(int recorder) const {
    // The flag narrows the count of open connections to those logged in.
    return _core->openConnections(recorder, true);
}

SessionCount Simulator::sessions(int recorder, PortKind port) const {
    return _core->sessions(recorder, port);
}

std::string Simulator::transcriptText(int recorder) const {
    return _core->transcriptText(recorder);
}

int Simulator::sendFin(int recorder, int reason, std::string_view text, int value) {
    network::Packet packet;
    // The reason must fit a signed byte and the value 16 bits: a value of 70000 would go out as
    // 4464, while the note below would still say 70000.
    writeFin(packet, static_cast<std::int8_t>(reason), text, static_cast<std::uint16_t>(value));
    const std::string note =
        "FIN " + std::to_string(reason) + " '" + std::string(text) + "' " + std::to_string(value);
    int sent = 0;
    for (const auto& connection : _core->loggedInOf(recorder)) {
        // A connection whose send answers false is left out of the count, so the result can be
        // lower than the number of logged-in connections.
        sent += connection->sendOnRequest(packet, note) ? 1 : 0;
    }
    return sent;
}

int Simulator::sendProbe(int recorder) {
    network::Packet packet;
    writeAlive(packet, false);
    int sent = 0;
    for (const auto& connection : _core->loggedInOf(recorder)) {
        sent += connection->sendOnRequest(packet, "probe") ? 1 : 0;
    }
    return sent;
}

int Simulator::send(int recorder, PortKind port, const network::Packet& packet, std::string_view note) {
    int sent = 0;
    for (const auto& connection : _core->loggedInOf(recorder)) {
        // loggedInOf answers the connections of all the recorder's ports, so the others are passed
        // over here.
        if (connection->port() == port) {
            sent += connection->sendOnRequest(packet, std::string(note)) ? 1 : 0;
        }
    }
    return sent;
}

std::shared_ptr<const H264Stream> Simulator::stream() const {
    // Tells a simulator without the live service, which throws, from one whose live service has no
    // stream, which answers nullptr.
    if (!_core->options().live) {
        throw SimulatorException("the simulator runs without the live service");
    }
    return _core->stream();
}

LiveChannelStats Simulator::liveChannel(int recorder, int channel) const {
    // Tested before the recorder is looked up, so a bad channel is reported first even when the
    // recorder is wrong too. The index kMostCameras itself is already refused.
    if (channel < 0 || channel >= kMostCameras) {
        throw SimulatorException("no channel " + std::to_string(channel));
    }
    return _core->live(recorder).channel(channel);
}

std::vector<std::vector<std::uint8_t>> Simulator::sentAccessUnits(int recorder, int camera) const {
    if (camera < 0 || camera >= kMostCameras) {
        throw SimulatorException("no camera " + std::to_string(camera));
    }
    return _core->live(recorder).keptUnits(camera);
}

int Simulator::dumpAccessUnits(int recorder, int camera, const std::string& path) const {
    // Fetched before the file is opened: a bad recorder or camera throws here, before trunc can
    // empty an existing file. With no units kept, the file is written empty and the answer is 0.
    const auto units = sentAccessUnits(recorder, camera);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto& unit : units) {
        file.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
    }
    file.close();
    // A failed open, write or closing flush leaves its mark on the stream, so this one test covers
    // them all. It must follow close(), because buffered bytes may only reach the disk there.
    if (!file) {
        throw SimulatorException("cannot write " + path);
    }
    return static_cast<int>(units.size());
}

LiveReceived Simulator::liveReceived(int recorder) const {
    return _core->live(recorder).received();
}

std::shared_ptr<const Recordings> Simulator::recordings() const {
    if (!_core->options().playback) {
        throw SimulatorException("the simulator runs without the playback service");
    }
    return _core->recordings();
}

std::vector<PlaybackRequestRecord> Simulator::playbackRequests(int recorder) const {
    // Unlike recordings(), this does not look at the options; it relies on Core::playback to throw
    // when the service is not running. playbackStreams and the live calls do the same with their
    // lookups.
    return _core->playback(recorder).requests();
}

std::vector<PlaybackStreamRecord> Simulator::playbackStreams(int recorder) const {
    return _core->playback(recorder).streams();
}

bool Simulator::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    return _core->waitUntil(condition, timeout);
}

}  // namespace recsim
