#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "foundation/thread/Mutex.h"
#include "network/session/Session.h"
#include "network/session/SessionContextImpl.h"

namespace network {

class SocketException;
class ServerSocketChannel;
class SocketChannel;

// Told of a SocketException that ended a worker's round; with one installed the worker goes on.
class IDispatcherExceptionHandler {
public:
    virtual ~IDispatcherExceptionHandler() = default;
    virtual void handle(const SocketException& exception) = 0;
};

// Owns N connection contexts and M listening contexts, a pool of channels and a worker that
// does all socket I/O. Sessions get a context from connect(); the contexts tell the dispatcher
// of new work through the five notices, which the concrete dispatcher answers by waking its
// worker. Counts are fixed at construction.
class Dispatcher {
public:
    Dispatcher(int socketCount, int serverCount);
    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Binds a free channel and a free context to the session and hands it the context. False,
    // with a trace line and nothing held, when no channel or no context is free.
    bool connect(Session* session);
    // Binds an already connected channel to a free context and the session; false as connect().
    bool attach(Session* session, SocketChannel* channel);
    // Binds a listening channel on the port to a free context and the acceptor; false when no
    // listening channel is free.
    bool listen(Acceptor* acceptor, std::uint16_t port);
    // Starts the worker once; a stopped dispatcher can be started again.
    void start();
    // Stops the worker (open connections are told 201 on it), closes the channels and frees
    // every context.
    void stop();
    bool isStarted() const { return _started; }

    int socketCount() const { return _socketCount; }
    int serverCount() const { return _serverCount; }
    int contextCount() const { return _socketCount + _serverCount; }
    SessionContextImpl& context(int index) { return _contexts[static_cast<std::size_t>(index)]; }

    // A connection's close is reported to its session before its channel and context are freed,
    // and a close asked for is served by the worker a moment later, so a client that connects
    // again right after either can find no channel free. Waits, at most the time-out, until the
    // closes asked for or in progress have freed theirs. False at once when there are none, or
    // when called from inside a close or on the worker (it would wait for itself).
    bool awaitCloses(std::chrono::milliseconds timeout = std::chrono::seconds(1));

    void setExceptionHandler(IDispatcherExceptionHandler* handler) { _exceptionHandler = handler; }
    IDispatcherExceptionHandler* exceptionHandler() const { return _exceptionHandler; }

    // ---- the pools and the worker of the concrete dispatcher
    // An opened channel from the pool, or nullptr.
    virtual SocketChannel* allocSocket() = 0;
    virtual ServerSocketChannel* allocServer() = 0;

    // ---- notices that a context has new work
    virtual void writeRequested(SessionContext* context, ByteBuffer* buffer) = 0;
    virtual void readRequested(SessionContext* context, ByteBuffer* buffer) = 0;
    virtual void connectRequested(SessionContext* context, const SocketAddress& address) = 0;
    virtual void acceptRequested(SessionContext* context) = 0;
    virtual void closeRequested(SessionContext* context) = 0;

protected:
    virtual void startWorker() = 0;
    virtual void stopWorker() = 0;
    virtual bool onWorkerThread() const = 0;

    // Marks the worker's close of a context, from the report to its session until the context
    // is free again.
    class CloseScope {
    public:
        explicit CloseScope(Dispatcher& dispatcher);
        ~CloseScope();
        CloseScope(const CloseScope&) = delete;
        CloseScope& operator=(const CloseScope&) = delete;

    private:
        Dispatcher& _dispatcher;
    };

private:
    // The first free connection context, or nullptr.
    SessionContextImpl* freeContext();
    // Whether a context's close was asked for and the worker has not yet freed it.
    bool closeAsked();

    bool _started = false;
    const int _socketCount;
    const int _serverCount;
    std::unique_ptr<SessionContextImpl[]> _contexts;
    IDispatcherExceptionHandler* _exceptionHandler = nullptr;

    foundation::LeafMutex _closingMutex;
    std::condition_variable _closesDone;
    int _closing GUARDED_BY(_closingMutex) = 0;  // closes in progress
};

}  // namespace network
