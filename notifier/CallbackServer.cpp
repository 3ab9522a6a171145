/*
 * Receives event datagrams on a UDP socket and passes them on as parsed records. A pass of runOnce
 * makes sure the socket is bound, waits for data, takes a batch and calls the listener once per
 * accepted datagram. Socket errors caught here go to report, which counts, traces and forwards
 * them. Atomics carry the counts and the bound port to other threads; the socket and buffers have
 * no lock here, so open and close need the thread stopped.
 */
#include "notifier/CallbackServer.h"

#include <cerrno>
#include <string_view>

#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "network/socket/SocketAddress.h"
#include "network/socket/SocketException.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackListener.h"

namespace notifier {

CallbackServer::CallbackServer(in_addr_t bindAddress)
    : LoopingThread("CallbackServer"), _bindAddress(bindAddress) {}

CallbackServer::~CallbackServer() {
    // The thread has to end before the members it works on are destroyed.
    stop();
    join();
}

void CallbackServer::open(std::uint16_t port) {
    _port = port;
    // A fresh open starts a new streak, so its first failure is reported even when the previous
    // port had failed too.
    _bindFailing = false;
    bindSocket();
}

void CallbackServer::close() {
    _boundPort.store(0, std::memory_order_release);
    try {
        _socket.close();
    } catch (const network::SocketException& error) {
        report(error);
    }
}

void CallbackServer::stop() {
    // The request is made before the wake-up; the other way round the thread could wake, see no
    // request and wait again for up to a second.
    LoopingThread::stop();
    _socket.wake();
}

std::uint32_t CallbackServer::readKernelDrops() const {
    return _socket.isOpen() ? network::SocketApiWrapper::getDropCount(_socket.handle()) : 0;
}

void CallbackServer::bindSocket() {
    // Noted before the attempt, so a failed one also starts the 10 s wait.
    _lastBindTry = foundation::getTickCount();
    _boundPort.store(0, std::memory_order_release);
    try {
        _socket.open();
        if (_socket.isBlocking()) {
            _socket.configureBlocking(false);
        }
        _receiveBufferSize.store(_socket.setReceiveBufferSize(kReceiveBufferBytes),
                                 std::memory_order_relaxed);
        _socket.enableDropCounter();
        _socket.bind(_bindAddress, _port);
        // Read back from the socket, because port 0 lets the system choose.
        _boundPort.store(_socket.boundPort(), std::memory_order_release);
        _bindFailing = false;
    } catch (const network::SocketException& error) {
        // One report per streak: a port that stays in use is said once, not every 10 s.
        if (!_bindFailing) {
            _bindFailing = true;
            report(error);
        }
    }
}

void CallbackServer::retryBind() {
    if (foundation::ticksSince(_lastBindTry) >= kBindRetryMs) {
        bindSocket();
    }
}

void CallbackServer::report(const network::SocketException& error) {
    _errors.fetch_add(1, std::memory_order_acq_rel);
    foundation::traceObject(&error);
    if (_listener != nullptr) {
        _listener->onError(error);
    }
}

void CallbackServer::runOnce() {
    if (!_socket.isBound()) {
        retryBind();
        if (!_socket.isBound()) {
            // Waits for the wake-up of a stop only: the unbound socket never becomes readable.
            _socket.waitReadable(kWaitMs);
            return;
        }
    }
    try {
        if (!_socket.waitReadable(kWaitMs)) {
            return;
        }
    } catch (const network::SocketException& error) {
        report(error);
        return;
    }
    // Every ready datagram is taken in this pass (up to kDatagramsPerPass, in one call), so a
    // burst drains as fast as it arrives instead of one datagram per wait.
    std::uint32_t drops = _kernelDrops.load(std::memory_order_relaxed);
    int taken = 0;
    try {
        taken = _socket.receiveFrom(_buffers.data(), kMaxCallbackDatagram, _received, drops);
    } catch (const network::SocketException& error) {
        report(error);
        return;
    }
    _kernelDrops.store(drops, std::memory_order_release);
    network::SocketAddress sender;
    for (int i = 0; i < taken; ++i) {
        const network::SocketApiWrapper::ReceivedDatagram& datagram = _received[static_cast<std::size_t>(i)];
        if (datagram.truncated) {
            // An oversize datagram is counted twice: here and, through report, among the errors.
            _oversize.fetch_add(1, std::memory_order_acq_rel);
            report(network::SocketException(EMSGSIZE));
            continue;
        }
        // Slot i begins i * kMaxCallbackDatagram bytes into the buffer. The view promises no
        // closing zero byte, so the trace below passes its length.
        const std::string_view text(_buffers.data() + static_cast<std::size_t>(i) * kMaxCallbackDatagram,
                                    datagram.length);
        foundation::tracePrint("CALLBACK: %.*s", static_cast<int>(text.size()), text.data());
        sender.set(datagram.sender);
        const CallbackEventInfo event =
            parseCallbackDatagram(text, sender.address() != nullptr ? sender.address() : "");
        // Counted first, so that whoever the listener wakes finds the count up to date.
        _delivered.fetch_add(1, std::memory_order_acq_rel);
        if (_listener != nullptr) {
            _listener->onCallback(event);
        }
    }
}

}  // namespace notifier
