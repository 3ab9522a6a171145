#include "monitor/ChildProcesses.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

extern char** environ;

namespace monitor {

namespace {

// How long one look at the children waits before the clock is read again.
constexpr std::uint32_t kExitPollMs = 20;

// glibc 2.36 declares its pidfd wrappers without C linkage for C++, so the calls are made here.
int openPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void sendSignal(const foundation::UniqueFd& pidfd, int signal) {
    syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
}

// The environment of this process with the overrides set, as "NAME=value" texts.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    for (const auto& [name, value] : overrides) {
        variables[name] = value;
    }
    std::vector<std::string> texts;
    texts.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        texts.push_back(name + "=" + value);
    }
    return texts;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

// The spawn attributes that give the child a clean signal state: nothing blocked, every
// handler at its default (the UI thread's own choices are not the child's).
class SpawnAttributes {
public:
    SpawnAttributes() {
        check(posix_spawnattr_init(&_attributes));
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        check(posix_spawnattr_setsigmask(&_attributes, &none));
        check(posix_spawnattr_setsigdefault(&_attributes, &all));
        check(posix_spawnattr_setflags(&_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &_attributes; }

private:
    static void check(int error) {
        if (error != 0) {
            throw foundation::SystemException(error);
        }
    }
    posix_spawnattr_t _attributes;
};

// The file actions that keep the inherited descriptors open across the exec: a dup2 onto its
// own number clears close-on-exec in the child only (POSIX, glibc 2.29 and later).
class SpawnFileActions {
public:
    explicit SpawnFileActions(std::span<const int> inherited) {
        check(posix_spawn_file_actions_init(&_actions));
        for (const int fd : inherited) {
            const int error = posix_spawn_file_actions_adddup2(&_actions, fd, fd);
            if (error != 0) {
                posix_spawn_file_actions_destroy(&_actions);
                throw foundation::SystemException(error);
            }
        }
    }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &_actions; }

private:
    static void check(int error) {
        if (error != 0) {
            throw foundation::SystemException(error);
        }
    }
    posix_spawn_file_actions_t _actions;
};

// Reaps the ended child of pidfd and tells whether SIGKILL ended it.
bool reap(const foundation::UniqueFd& pidfd) {
    siginfo_t info{};
    while (waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return info.si_code == CLD_KILLED && info.si_status == SIGKILL;
}

// True when the child of pidfd has ended (and waits to be reaped).
bool hasEnded(const foundation::UniqueFd& pidfd) {
    pollfd watched{pidfd.get(), POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

}  // namespace

ChildProcesses::~ChildProcesses() {
    try {
        terminateAll();
    } catch (const foundation::Exception& error) {
        foundation::traceObject("ChildProcesses", &error);
    }
}

foundation::IClock& ChildProcesses::clock() const {
    return _clock != nullptr ? *_clock : foundation::processClock();
}

pid_t ChildProcesses::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const std::vector<std::pair<std::string, std::string>>& overrides,
                            std::span<const int> inherited) {
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(program.string());
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = childEnvironment(overrides);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    const SpawnAttributes attributes;
    const SpawnFileActions actions(inherited);
    pid_t pid = 0;
    // glibc's posix_spawn returns only after the child's exec, and reports its failure here.
    const int error = posix_spawn(&pid, argumentTexts.front().c_str(), actions.get(), attributes.get(),
                                  argv.data(), envp.data());
    if (error != 0) {
        throw foundation::SystemException(error);
    }
    // The child is not reaped before this, so its number still names it even if it has ended.
    foundation::UniqueFd pidfd(openPidfd(pid));
    if (!pidfd.valid()) {
        const int openError = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw foundation::SystemException(openError);
    }
    _children.push_back({pid, std::move(pidfd)});
    return pid;
}

bool ChildProcesses::waitForAnExit(std::uint32_t timeoutMs) const {
    std::vector<pollfd> watched;
    watched.reserve(_children.size());
    for (const Child& child : _children) {
        watched.push_back({child.pidfd.get(), POLLIN, 0});
    }
    return poll(watched.data(), watched.size(), static_cast<int>(timeoutMs)) > 0;
}

std::vector<ChildProcesses::Ended> ChildProcesses::terminateAll() {
    std::vector<Ended> ended;
    // The grace starts before the first SIGTERM: read after it, the start could fall after a
    // child had already seen the signal, and a grace counted from there would be too long.
    const std::uint32_t start = clock().tick();
    for (const Child& child : _children) {
        sendSignal(child.pidfd, SIGTERM);
    }
    auto reapEnded = [&] {
        for (auto it = _children.begin(); it != _children.end();) {
            if (hasEnded(it->pidfd)) {
                ended.push_back({it->pid, reap(it->pidfd)});
                it = _children.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (reapEnded(); !_children.empty() && foundation::tickDifference(start, clock().tick()) < kGraceMs;
         reapEnded()) {
        waitForAnExit(kExitPollMs);
    }
    for (Child& child : _children) {
        sendSignal(child.pidfd, SIGKILL);
        ended.push_back({child.pid, reap(child.pidfd)});
    }
    _children.clear();
    return ended;
}

}  // namespace monitor
