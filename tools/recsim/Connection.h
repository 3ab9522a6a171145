#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "network/protocol/Packet.h"
#include "tools/recsim/Core.h"
#include "tools/recsim/RecorderWire.h"

namespace recsim {

// One accepted client connection, served on its own thread with a blocking socket polled in
// short steps (so that timers, silence and stop are seen). It runs the recorder's side of the
// common layer: the handshake reply, the login check, alive answers and probes, type 9 records,
// the scenario's after-login packets and timers, and hands other packets of a logged-in client
// to the port's service. It owns the socket; the core keeps its record.
//
// Sends come from its own thread, from its service's threads and, through sendOnRequest, from the
// simulator's callers; a send mutex keeps packets whole.
class Connection final : public IServiceLink {
public:
    Connection(Simulator::Core& core, int id, int recorder, PortKind port, int socket,
               std::unique_ptr<IService> service);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Wakes the thread out of any wait (the socket is shut down) and joins it.
    void stopAndJoin();
    bool finished() const { return _finished.load(); }
    bool loggedIn() const { return _loggedIn.load(); }
    // A packet the simulator's caller asked for; false when the connection has closed.
    bool sendOnRequest(const network::Packet& packet, std::string note);

    // IServiceLink
    int recorder() const override { return _recorder; }
    PortKind port() const override { return _port; }
    int connectionId() const override { return _id; }
    bool send(const network::Packet& packet, std::string_view note) override;
    bool sendMedia(const network::Packet& packet) override;
    bool canSend() const override { return !_silentNow.load() && !_closing.load(); }
    void note(std::string_view text) override;
    void reset() override;

private:
    enum class Phase { kAwaitHandshake, kAwaitLogin, kLoggedIn, kIgnoring };
    using Clock = std::chrono::steady_clock;

    void run();
    void serve();
    // Answers false when the connection is to end.
    bool handlePacket(network::Packet& packet, const Header& header);
    bool handleHandshake(network::Packet& packet, const Header& header);
    bool handleLogin(network::Packet& packet, const Header& header);
    void handleAlive(network::Packet& packet, const Header& header);
    void afterLogin();
    // Runs the timers of a logged-in connection; false when it closed the connection.
    bool runTimers(Clock::duration& wait);
    bool silent() const;
    // Publishes silent() for the service's threads; called by the connection's thread.
    void refreshSilence() { _silentNow = silent(); }
    // Tells the service once that the connection ends.
    void closeService();
    // Sends unless the recorder is silent; transmitNow sends in any case.
    // beforeWrite runs under the send mutex just before the bytes go out, so that no other send
    // comes between it and the packet, and the peer cannot see the packet before it ran.
    bool transmit(const network::Packet& packet, std::string note,
                  const std::function<void()>& beforeWrite = {});
    bool transmitNow(const network::Packet& packet, std::string note,
                     const std::function<void()>& beforeWrite = {});
    // Writes the whole packet under the send mutex, waiting while the socket is full; false when
    // the socket is closed or closing, or the write fails.
    bool write(const network::Packet& packet, const std::function<void()>& beforeWrite);
    void record(Direction direction, std::uint16_t type, std::int64_t payloadLength, std::string note);
    void event(std::string note);
    // reset: an abortive close (RST). Otherwise an orderly one: see finishOrderly.
    void closeSocket(bool reset);
    // Sends the recorder's FIN, then reads and drops what the client still sends until its own
    // close (at most a bounded while), so that the close finds no unread bytes: the system would
    // answer those with a reset instead of the FIN.
    void finishOrderly();

    Simulator::Core& _core;
    const int _id;
    const int _recorder;
    const PortKind _port;
    std::unique_ptr<IService> _service;
    Scenario _scenario;  // refreshed from the core before every decision (connection thread)

    std::mutex _sendMutex;  // guards _socket for sends and the close
    int _socket;
    std::thread _thread;
    std::atomic<bool> _finished{false};
    std::atomic<bool> _loggedIn{false};
    std::atomic<bool> _silentNow{false};
    std::atomic<bool> _closing{false};         // sends give up instead of waiting for the socket
    std::atomic<bool> _resetRequested{false};  // by the service: the connection's thread resets
    bool _serviceClosed = false;

    Phase _phase = Phase::kAwaitHandshake;
    std::array<std::uint8_t, 4> _key{};
    Clock::time_point _loginTime{};
    std::optional<Clock::time_point> _nextProbe;
    network::Packet _out;  // the connection thread's own sends
};

}  // namespace recsim
