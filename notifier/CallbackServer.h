#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "kit/LoopingThread.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/DatagramSocket.h"

namespace network {
class SocketException;
}

namespace notifier {

class CallbackListener;

// The event receiver: a thread that owns one UDP socket, turns each datagram into an event
// record and hands it to the listener, in arrival order, on its own thread.
//
// The owner sets the listener and calls open before start; to stop it calls stop (which wakes a
// wait at once), joins, then close. A port in use does not stop the thread: the error goes to
// the listener once, and the bind is tried again every 10 s of the process clock until it
// succeeds, so the program is never deaf without saying so.
class CallbackServer : public netkit::LoopingThread {
public:
    // The receive buffer asked for, so that a burst waits in the kernel instead of being dropped.
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
    // Milliseconds between two tries to bind a port that was in use.
    static constexpr std::uint32_t kBindRetryMs = 10000;
    // The most datagrams handled in one pass before the stop request is looked at again.
    static constexpr int kDatagramsPerPass = 64;
    // The longest wait of one pass, in milliseconds.
    static constexpr int kWaitMs = 1000;

    // bindAddress in network order: INADDR_ANY for the program, the loopback address in tests.
    explicit CallbackServer(in_addr_t bindAddress = htonl(INADDR_ANY));
    ~CallbackServer() override;

    // Only while the thread is stopped.
    void setListener(CallbackListener* listener) { _listener = listener; }
    // Opens a socket on port (0: one the system chooses). Errors go to the listener, never to the
    // caller; a bind failure leaves the server retrying from the thread.
    void open(std::uint16_t port);
    // Closes the socket; only while the thread is stopped.
    void close();
    void stop() override;

    // The port asked for at open.
    std::uint16_t getPort() const { return _port; }
    // The port bound, 0 while unbound.
    std::uint16_t boundPort() const { return _boundPort.load(std::memory_order_acquire); }
    bool isBound() const { return boundPort() != 0; }
    // The receive buffer the kernel granted, 0 before a socket was opened.
    int receiveBufferSize() const { return _receiveBufferSize.load(std::memory_order_relaxed); }

    // Datagrams handed to the listener (the listener is optional), oversize ones dropped, other
    // errors reported, and the kernel's count of datagrams dropped for a full buffer as the last
    // datagram carried it. Readable from any thread.
    std::uint64_t delivered() const { return _delivered.load(std::memory_order_acquire); }
    std::uint64_t oversize() const { return _oversize.load(std::memory_order_acquire); }
    std::uint64_t errors() const { return _errors.load(std::memory_order_acquire); }
    std::uint32_t kernelDrops() const { return _kernelDrops.load(std::memory_order_acquire); }
    // The kernel's drop count read now from the socket; while the thread runs, only when the
    // socket is bound (a retry replaces it).
    std::uint32_t readKernelDrops() const;

protected:
    void runOnce() override;

private:
    void bindSocket();
    void retryBind();
    void report(const network::SocketException& error);

    const in_addr_t _bindAddress;
    CallbackListener* _listener = nullptr;
    std::uint16_t _port = 0;
    DatagramSocket _socket;
    // One slot of kMaxCallbackDatagram bytes a datagram of a pass: a longer datagram is seen as
    // cut and dropped, never listed cut.
    std::vector<char> _buffers = std::vector<char>(kDatagramsPerPass * kMaxCallbackDatagram);
    std::array<network::SocketApiWrapper::ReceivedDatagram, kDatagramsPerPass> _received{};
    bool _bindFailing = false;  // in a streak of failed binds (thread's, or owner's while stopped)
    std::uint32_t _lastBindTry = 0;
    std::atomic<std::uint16_t> _boundPort{0};
    std::atomic<int> _receiveBufferSize{0};
    std::atomic<std::uint64_t> _delivered{0};
    std::atomic<std::uint64_t> _oversize{0};
    std::atomic<std::uint64_t> _errors{0};
    std::atomic<std::uint32_t> _kernelDrops{0};
};

}  // namespace notifier
