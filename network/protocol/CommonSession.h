#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "foundation/thread/Mutex.h"
#include "kit/Profiler.h"
#include "network/protocol/CommonRecords.h"
#include "network/protocol/Packet.h"
#include "network/session/Session.h"
#include "network/session/SessionAccount.h"
#include "network/session/SessionContext.h"

namespace network {

class ClientFacade;
class ClientPacketAnalyzer;
class PacketAnalyzer;

// The protocol side of one connection to a recorder: it reads packets in two steps (header,
// then payload), answers the recorder's alive probes, keeps the ticks and the probe flag that
// the alive checker works on, and measures its send and receive rates. What a packet means is
// the subclass's (handlePacket). All callbacks run on the dispatcher's worker.
//
// A session lives as long as its facade runs. It is free (slot -1) until the facade binds it for
// a connection, and free again once the facade has told the client of the close. It is
// registered with the alive checker from the start of its connect until it is closed.
class CommonSession : public Session {
public:
    // Every completed send or receive is one sample of bits; the rate is the sampled total
    // over the time since the last reset, taken once a second has passed.
    class BpsProfiler : public netkit::Profiler {
    public:
        // Samples the bits; when a second or more has passed, sets rate (bits per second),
        // resets, and answers true.
        bool sampleBits(std::uint32_t bits, double& rate);
        // What the session carries now: the last measured rate while data keeps closing
        // seconds; once two seconds have gone by without closing one (nothing moved for a
        // second or more), the rate of the second still open, which falls to 0 as it stays quiet.
        double currentRate(double measured) const;
    };

    CommonSession(ClientFacade& facade, int maxPayload);
    ~CommonSession() override;

    // Releases the session, then binds it to a slot of its facade.
    void bind(int slot);
    // Frees the session (slot -1); nothing when it is not bound.
    void release();
    void attach(void* attachment) { _attachment.store(attachment, std::memory_order_release); }
    void* attachment() const { return _attachment.load(std::memory_order_acquire); }
    int slot() const { return _slot.load(std::memory_order_acquire); }
    bool isFree() const { return slot() < 0; }

    // Connecting state; keeps the account (16 characters each) and asks the context to connect.
    void connect(const SocketAddress& address, const SessionAccount& account);
    // Nothing when closed; otherwise closing, and the context is asked to close with the reason
    // (closed at once when the context refuses).
    void disconnect(int reason);
    // Queues the packet with the priority; SendQueueOverflowException when the queue is full.
    void sendPacket(const Packet& packet, Priority priority, const void* attachment = nullptr,
                    bool flag = true);
    // An alive packet at the urgent priority; sets the send tick and the probe flag (also for
    // an answer, which is how the recorders expect it).
    void sendAlive(bool isReply);

    SessionState state() const;
    SessionAccount credentials() const;
    std::uint32_t lastReceiveTick() const;
    std::uint32_t lastSendTick() const;
    // When the connection's connect began.
    std::uint32_t connectTick() const;
    bool probePending() const { return _probePending.load(std::memory_order_acquire); }
    bool newAliveCheck() const { return _newAliveCheck.load(std::memory_order_acquire); }
    // Bits per second, each byte counted once; 0 while closed, and falling to 0 once the
    // session has carried nothing that way for a second or more.
    double uploadRate() const;
    double downloadRate() const;

    bool hasRoom(int bytes) const;
    int freeSpace() const;
    int capacity() const;
    const SocketAddress* localAddress() const;
    const SocketAddress* remoteAddress() const;

    // ---- Session
    void setContext(SessionContext* context) override { _context.store(context, std::memory_order_release); }
    void receiveCompleted(const SessionEvent* event) override;

    // The number of CommonSession objects in the process; the first starts the alive checker,
    // the last stops it.
    static int sessionCount();

protected:
    // A complete packet other than alive: the subclass decides, and posts the next header
    // receive when it reads on.
    virtual void handlePacket(Packet& packet) = 0;
    virtual void onBound() {}
    virtual void onReleased() {}
    virtual PacketAnalyzer& packetAnalyzer() = 0;
    // What a packet that cannot be read means in the current phase of the connection.
    virtual int malformedPacketReason() const = 0;

    void receiveHeader();
    void setState(SessionState state);
    SessionContext* context() const { return _context.load(std::memory_order_acquire); }
    ClientFacade& facade() const { return _facade; }
    Packet& sendBuffer() { return _sendPacket; }
    const SessionAccount& account() const { return _account; }
    void setNewAliveCheck(bool value) { _newAliveCheck.store(value, std::memory_order_release); }

    // What the recorder told in its handshake; reset for every connection.
    ProductInfo _productInfo;
    RemoteOemInfo _oemInfo;
    std::array<std::uint8_t, 4> _loginKey{};

private:
    enum ReceivePhase : int { kBound = 0, kIdle = 1, kHeader = 2, kPayload = 4 };

    void headerReceived();
    void packetReceived();

    const int _maxPayload;
    std::atomic<int> _slot{-1};
    mutable foundation::Mutex _stateMutex;
    SessionState _state GUARDED_BY(_stateMutex) = SessionState::kClosed;
    std::atomic<void*> _attachment{nullptr};
    std::atomic<bool> _probePending{false};
    int _receivePhase = kIdle;
    std::atomic<SessionContext*> _context{nullptr};
    ClientFacade& _facade;
    Packet _sendPacket;
    Packet _receivePacket;
    SessionAccount _account;
    std::atomic<bool> _newAliveCheck{false};
    mutable foundation::Mutex _tickMutex;
    std::uint32_t _lastReceiveTick GUARDED_BY(_tickMutex) = 0;
    std::uint32_t _lastSendTick GUARDED_BY(_tickMutex) = 0;
    std::uint32_t _connectTick GUARDED_BY(_tickMutex) = 0;
    BpsProfiler _uploadProfiler GUARDED_BY(_tickMutex);
    BpsProfiler _downloadProfiler GUARDED_BY(_tickMutex);
    double _uploadRate GUARDED_BY(_tickMutex) = 0;
    double _downloadRate GUARDED_BY(_tickMutex) = 0;
};

}  // namespace network
