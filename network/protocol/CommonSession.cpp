#include "network/protocol/CommonSession.h"

#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/ClientFacade.h"
#include "network/protocol/CommonPackets.h"
#include "network/protocol/PacketAnalyzer.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/SessionAliveChecker.h"
#include "network/session/DisconnectReason.h"

namespace network {

using foundation::getTickCount;
using foundation::MutexLock;
using foundation::tracePrintf;

namespace {

foundation::Mutex& countMutex() {
    static foundation::Mutex mutex;
    return mutex;
}
int liveSessions GUARDED_BY(countMutex()) = 0;

}  // namespace

bool CommonSession::BpsProfiler::sampleBits(std::uint32_t bits, double& rate) {
    sample(bits);
    const std::uint32_t span = elapsed();
    if (span < 1000) {
        return false;
    }
    rate = static_cast<double>(total()) / span * 1000.0;
    reset();
    return true;
}

double CommonSession::BpsProfiler::currentRate(double measured) const {
    const std::uint32_t span = elapsedUntil(getTickCount());
    return span < 2000 ? measured : static_cast<double>(total()) / span * 1000.0;
}

CommonSession::CommonSession(ClientFacade& facade, int maxPayload)
    : _maxPayload(maxPayload), _facade(facade) {
    MutexLock lock(countMutex());
    if (liveSessions++ == 0) {
        SessionAliveChecker::instance().start();
    }
}

CommonSession::~CommonSession() {
    // A session must never outlive its place in the checker's set.
    SessionAliveChecker& checker = SessionAliveChecker::instance();
    checker.remove(this);
    MutexLock lock(countMutex());
    if (--liveSessions <= 0) {
        liveSessions = 0;
        checker.stop();
        checker.join();
    }
}

int CommonSession::sessionCount() {
    MutexLock lock(countMutex());
    return liveSessions;
}

// ---- binding

void CommonSession::bind(int slot) {
    release();
    _slot.store(slot, std::memory_order_release);
    _receivePhase = kBound;
    _productInfo.clear();
    _oemInfo.clear();
    _loginKey = {};
    onBound();
}

void CommonSession::release() {
    if (isFree()) {
        return;
    }
    _receivePhase = kIdle;
    _receivePacket.clear();
    onReleased();
    attach(nullptr);
    // The context went back to the dispatcher with the close: nothing may reach it from here.
    setContext(nullptr);
    // Last: once the slot reads free, another thread may bind the session at once.
    _slot.store(-1, std::memory_order_release);
}

// ---- requests

void CommonSession::connect(const SocketAddress& address, const SessionAccount& account) {
    setState(SessionState::kConnecting);
    _account = account;
    context()->connect(address);
}

void CommonSession::disconnect(int reason) {
    if (state() == SessionState::kClosed) {
        return;
    }
    setState(SessionState::kClosing);
    SessionContext* bound = context();
    if (bound == nullptr || !bound->disconnect(reason)) {
        setState(SessionState::kClosed);
    }
}

void CommonSession::sendPacket(const Packet& packet, Priority priority, const void* attachment, bool flag) {
    SessionContext* bound = context();
    if (bound == nullptr || !bound->send(&packet, priority, attachment, flag)) {
        throw SendQueueOverflowException();
    }
    MutexLock lock(_tickMutex);
    _uploadProfiler.sampleBits(static_cast<std::uint32_t>(packet.limit()) * 8, _uploadRate);
}

void CommonSession::sendAlive(bool isReply) {
    Packet alive;
    packetAnalyzer().buildAlive(alive, isReply);
    // Marked before the send: the recorder's answer can arrive before the send returns.
    {
        MutexLock lock(_tickMutex);
        _lastSendTick = getTickCount();
    }
    _probePending.store(true, std::memory_order_release);
    sendPacket(alive, Priority::kUrgent, nullptr, true);
}

// ---- state

SessionState CommonSession::state() const {
    MutexLock lock(_stateMutex);
    return _state;
}

void CommonSession::setState(SessionState state) {
    {
        MutexLock lock(_stateMutex);
        _state = state;
        if (state == SessionState::kConnecting) {
            MutexLock ticks(_tickMutex);
            _connectTick = getTickCount();
        } else if (state == SessionState::kConnected) {
            MutexLock ticks(_tickMutex);
            _lastReceiveTick = _lastSendTick = getTickCount();
            _probePending.store(false, std::memory_order_release);
            _uploadProfiler.reset();
            _downloadProfiler.reset();
        } else if (state == SessionState::kClosed) {
            MutexLock ticks(_tickMutex);
            _uploadRate = _downloadRate = 0;
            _uploadProfiler.reset();
            _downloadProfiler.reset();
        }
    }
    // The checker is told outside the state mutex: a pass holds the checker's mutex while it
    // reads states, so taking them in the other order here could deadlock.
    SessionAliveChecker::instance().update(this);
}

SessionAccount CommonSession::credentials() const {
    return isFree() ? SessionAccount() : _account;
}

std::uint32_t CommonSession::lastReceiveTick() const {
    MutexLock lock(_tickMutex);
    return _lastReceiveTick;
}

std::uint32_t CommonSession::connectTick() const {
    MutexLock lock(_tickMutex);
    return _connectTick;
}

std::uint32_t CommonSession::lastSendTick() const {
    MutexLock lock(_tickMutex);
    return _lastSendTick;
}

double CommonSession::uploadRate() const {
    MutexLock lock(_tickMutex);
    return _uploadProfiler.currentRate(_uploadRate);
}

double CommonSession::downloadRate() const {
    MutexLock lock(_tickMutex);
    return _downloadProfiler.currentRate(_downloadRate);
}

bool CommonSession::hasRoom(int bytes) const {
    return context() != nullptr && context()->hasRoom(bytes);
}
int CommonSession::freeSpace() const {
    return context() != nullptr ? context()->freeSpace() : 0;
}
int CommonSession::capacity() const {
    return context() != nullptr ? context()->capacity() : 0;
}
const SocketAddress* CommonSession::localAddress() const {
    return context() != nullptr ? context()->localAddress() : nullptr;
}
const SocketAddress* CommonSession::remoteAddress() const {
    return context() != nullptr ? context()->remoteAddress() : nullptr;
}

// ---- receiving

void CommonSession::receiveHeader() {
    _receivePhase = kHeader;
    _receivePacket.prepareHeader();
    context()->receive(&_receivePacket);
}

void CommonSession::receiveCompleted(const SessionEvent* /*event*/) {
    {
        // Each byte once: the header's 8 after a header, the payload's after a payload.
        const int bytes =
            _receivePhase == kHeader ? _receivePacket.limit() : _receivePacket.limit() - Packet::kHeaderSize;
        MutexLock lock(_tickMutex);
        _downloadProfiler.sampleBits(static_cast<std::uint32_t>(bytes) * 8, _downloadRate);
    }
    // Whatever a recorder sends, a packet that cannot be read ends this session only.
    try {
        if (_receivePhase == kHeader) {
            headerReceived();
        } else if (_receivePhase == kPayload) {
            packetReceived();
        }
    } catch (const ByteBufferException& e) {
        tracePrintf("unreadable packet (ByteBufferException %d)\n", e.code());
        disconnect(malformedPacketReason());
    } catch (const foundation::Exception& e) {
        foundation::traceObject(&e);
        disconnect(malformedPacketReason());
    }
}

void CommonSession::headerReceived() {
    if (_receivePacket.magic() != Packet::kMagic) {
        tracePrintf("Invalid Magic: 0x%04x\n", _receivePacket.magic());
        disconnect(malformedPacketReason());
        return;
    }
    const int length = _receivePacket.payloadLength();
    if (length > _maxPayload || length < 0) {
        tracePrintf("Invalid Payload Size: %d\n", length);
        disconnect(kReasonInvalidPayload);
        return;
    }
    if (length == 0) {
        _receivePacket.preparePayload();
        packetReceived();
        return;
    }
    _receivePhase = kPayload;
    _receivePacket.preparePayload();
    context()->receive(&_receivePacket);
}

void CommonSession::packetReceived() {
    {
        MutexLock lock(_tickMutex);
        _lastReceiveTick = getTickCount();
    }
    if (_receivePacket.type() != kPacketAlive) {
        handlePacket(_receivePacket);
        return;
    }
    _receivePacket.preparePayload();
    const bool probe = _receivePacket.remaining() > 0 && !_receivePacket.getBool();
    if (probe) {
        try {
            sendAlive(true);
        } catch (const SendQueueOverflowException&) {
            // A recorder that reads slowly is not a malformed one: this answer is lost, and the
            // alive rules deal with the connection if it stays stalled.
            tracePrintf("alive answer skipped: the send queue is full\n");
        }
    } else {
        _probePending.store(false, std::memory_order_release);
    }
    receiveHeader();
}

}  // namespace network
