/*
 * Turns SIGTERM and SIGINT into bytes on a non-blocking pipe. The constructor makes the pipe,
 * publishes its write end in handlerFd and only then installs onSignal; the destructor puts the
 * old handlers back first. Ordinary code looks with pending or empties the pipe with drain.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/Exception.h"

namespace platform {

namespace {

// The write end for the handler, which can reach nothing else; -1 while no object lives.
std::atomic<int> handlerFd{-1};

void onSignal(int number) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (const int fd = handlerFd.load(); fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        // A full pipe already holds a wake-up; the byte is not needed.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void install(int number, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(number, &action, &previous) != 0) {
        throw foundation::SystemException();
    }
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw foundation::SystemException();
    }
    _read.reset(ends[0]);
    _write.reset(ends[1]);
    // Published before the handlers go in, so a signal that arrives at once finds the pipe.
    handlerFd.store(_write.get());
    try {
        install(SIGTERM, _previousTerm);
        install(SIGINT, _previousInt);
    } catch (...) {
        ::sigaction(SIGTERM, &_previousTerm, nullptr);
        handlerFd.store(-1);
        throw;
    }
}

TerminationSignals::~TerminationSignals() {
    ::sigaction(SIGINT, &_previousInt, nullptr);
    ::sigaction(SIGTERM, &_previousTerm, nullptr);
    // Cleared before the members close the pipe, whose descriptor number could be reused.
    handlerFd.store(-1);
}

int TerminationSignals::drain() {
    int last = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(_read.get(), bytes, sizeof(bytes));
        if (got > 0) {
            // The latest byte wins: SIGINT (2) then SIGTERM (15) gives 15. Reading goes on until
            // the empty pipe fails with EAGAIN.
            last = bytes[got - 1];
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return last;
    }
}

bool TerminationSignals::pending() const {
    pollfd readable{_read.get(), POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0;
}

}  // namespace platform
