#pragma once

#include <chrono>

// The wait of a discovery resolve. A resolve runs synchronously on the UI thread while the
// window stays responsive, so the wait belongs to whoever runs the window's messages: the
// program's waiter turns the window's event loop while it waits, a test counts passes.
namespace monitor {

class IResolveWaiter {
public:
    enum class Wake {
        readable,  // the socket has answers (or was closed)
        timeout,   // the pass ended first
        error,     // the socket cannot be waited on
    };

    virtual ~IResolveWaiter() = default;

    // Around one whole resolve, nested for a resolve started during another one's wait. While
    // any resolve runs, the browse socket's answers are held back; they are handled after it.
    virtual void beginResolve() = 0;
    virtual void endResolve() = 0;

    // One pass: waits at most pass for fd to become readable, running the window's other
    // messages meanwhile.
    virtual Wake waitReadable(int fd, std::chrono::milliseconds pass) = 0;
};

}  // namespace monitor
