#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "network/protocol/Packet.h"

namespace recsim {

// The three ports of a recorder, in port order p, p + 1, p + 2. The profile a port offers in
// its handshake reply is its kind + 1.
enum class PortKind : int { kLive = 0, kPlayback = 1, kSetup = 2 };

inline constexpr int kPortsPerRecorder = 3;

// "live", "playback" or "setup".
const char* portName(PortKind kind);

// What a service sees of the connection it serves. It stays valid until the service's closing()
// has returned; send, sendMedia, canSend and note may be called from any thread until then (the
// connection keeps each packet whole).
class IServiceLink {
public:
    virtual ~IServiceLink() = default;
    virtual int recorder() const = 0;
    virtual PortKind port() const = 0;
    // The connection's id (ConnectionRecord::id).
    virtual int connectionId() const = 0;
    // Sends a finished packet (recorded in the transcript, with the note); false when the
    // connection is gone or the recorder is silent. Blocks while the client's socket is full.
    virtual bool send(const network::Packet& packet, std::string_view note = {}) = 0;
    // The same without a transcript line, for media that would flood it.
    virtual bool sendMedia(const network::Packet& packet) = 0;
    // False while the recorder is silent or once the connection is closing.
    virtual bool canSend() const = 0;
    // Adds a note to the transcript line of the packet that came in last. Never pass secrets.
    virtual void note(std::string_view text) = 0;
    // Ends the connection with a reset (RST): sends give up at once, and the connection's thread
    // closes the socket with SO_LINGER 0 within one poll step (50 ms).
    virtual void reset() = 0;
};

// The service of one port of one connection (the live, playback or setup protocol), plugged in
// above the common layer. It is created when a connection is accepted and lives as long as the
// connection; loggedIn and handle come from the connection's thread only.
class IService {
public:
    virtual ~IService() = default;
    // The client has just logged in.
    virtual void loggedIn(IServiceLink& link) { (void)link; }
    // A logged-in client's packet of a type the common layer does not handle (all but 7 and 9),
    // payload positioned at its start. False when the service does not know the type: the
    // simulator records the packet as ignored. An exception ends the connection.
    virtual bool handle(IServiceLink& link, network::Packet& packet) = 0;
    // The connection is ending: a service that runs threads of its own stops them here. After it
    // returns the link must not be used. Called once, from the connection's thread or from the
    // simulator's stop.
    virtual void closing() {}
};

// Makes the service of a port; nullptr (or an empty factory) leaves the port with the common
// layer only. Called on the accepting thread.
using ServiceFactory = std::function<std::unique_ptr<IService>(int recorder, PortKind port)>;

}  // namespace recsim
