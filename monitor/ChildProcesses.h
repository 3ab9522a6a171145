#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/UniqueFd.h"
#include "foundation/thread/Clock.h"

namespace monitor {

// The programs the main window starts and ends with itself. Each child is held by a pidfd, so
// a signal can only ever reach that child, never a later process that was given its number.
// Not thread-safe: the UI thread owns it.
class ChildProcesses {
public:
    // How long a child has to end after SIGTERM before it gets SIGKILL.
    static constexpr std::uint32_t kGraceMs = 2000;

    // How a child ended under terminateAll.
    struct Ended {
        pid_t pid = 0;
        bool killed = false;  // it outlived the grace and got SIGKILL
    };

    // The grace is measured on clock, the process clock when it is null.
    explicit ChildProcesses(foundation::IClock* clock = nullptr) : _clock(clock) {}
    // Ends every child still held (terminateAll).
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts program with arguments (argv[0] is the program's path) in this process's
    // environment with the variables of overrides set. The descriptors of inherited (this
    // process's, close-on-exec or not) stay open in the child under the same numbers; no other
    // close-on-exec descriptor does. The start has happened when it returns: a program that
    // cannot be run throws foundation::SystemException, and no child is kept.
    pid_t start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& overrides = {},
                std::span<const int> inherited = {});

    // Sends SIGTERM to every child, waits until each has ended or the grace has passed on the
    // clock, then sends SIGKILL to those still there; reaps them all and forgets them.
    std::vector<Ended> terminateAll();

    std::size_t size() const { return _children.size(); }

private:
    struct Child {
        pid_t pid;
        foundation::UniqueFd pidfd;
    };

    foundation::IClock& clock() const;
    // Waits up to timeoutMs of real time for one of the children to end; true when one has.
    bool waitForAnExit(std::uint32_t timeoutMs) const;

    foundation::IClock* _clock;
    std::vector<Child> _children;
};

}  // namespace monitor
