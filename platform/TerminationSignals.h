#pragma once

#include <csignal>

#include "foundation/UniqueFd.h"

namespace platform {

// SIGTERM and SIGINT as bytes on a self-pipe: the handler only writes the signal's number to the
// pipe, the one thing a handler may safely do here, and the UI loop watches the read end and
// ends the program in order. One at a time in a process; the handlers it replaced come back
// when it goes.
class TerminationSignals {
public:
    // Throws foundation::SystemException when the pipe or a handler cannot be set up.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal came; never blocks its reader.
    int readFd() const { return _read.get(); }
    // Reads away what the handler wrote: the last signal's number, or 0 when none was waiting.
    int drain();
    // Whether a signal came that nobody read yet; reads nothing away.
    bool pending() const;

private:
    foundation::UniqueFd _read;
    foundation::UniqueFd _write;
    struct sigaction _previousTerm {};
    struct sigaction _previousInt {};
};

}  // namespace platform
