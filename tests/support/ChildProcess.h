#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace recsim::testing {

// A child program with its standard output (and standard error) read through a pipe. Every
// wait is bounded by a time-out; a child still running at the end is killed.
class ChildProcess {
public:
    // environment: "NAME=value" sets or replaces a variable of ours, "NAME" removes it.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) {
        std::vector<std::string> variables;
        for (char** at = environ; *at != nullptr; ++at) {
            variables.emplace_back(*at);
        }
        for (const std::string& change : environment) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(variables, [&](const std::string& v) {
                return v.compare(0, name.size() + 1, name + "=") == 0;
            });
            if (change.find('=') != std::string::npos) {
                variables.push_back(change);
            }
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& variable : variables) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);

        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        const int spawned = ::posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        _out = ends[0];
        if (spawned != 0) {
            ::close(_out);
            throw std::runtime_error("cannot run " + arguments.front() + ": " + std::strerror(spawned));
        }
    }

    ~ChildProcess() {
        if (!_status) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
        ::close(_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return _pid; }
    void signal(int number) { ::kill(_pid, number); }

    // The next line without its newline; nullopt at the end of the output or after the time-out.
    std::optional<std::string> readLine(int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const std::size_t newline = _buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = _buffer.substr(0, newline);
                _buffer.erase(0, newline + 1);
                _all += line + "\n";
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (_ended || left.count() <= 0 || !fill(static_cast<int>(left.count()))) {
                return std::nullopt;
            }
        }
    }

    // Everything up to the end of the output (or the time-out).
    std::string readAll(int timeoutMs = 10000) {
        while (readLine(timeoutMs)) {
        }
        _all += _buffer;
        _buffer.clear();
        return _all;
    }

    // The exit status (128 + the signal for a child killed by one); nullopt while it still runs
    // after the time-out.
    std::optional<int> wait(int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!_status) {
            int status = 0;
            const pid_t done = ::waitpid(_pid, &status, WNOHANG);
            if (done == _pid) {
                _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return _status;
    }

private:
    bool fill(int timeoutMs) {
        pollfd watch{_out, POLLIN, 0};
        if (::poll(&watch, 1, timeoutMs) != 1) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::read(_out, chunk, sizeof chunk);
        if (got <= 0) {
            _ended = true;
            return false;
        }
        _buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t _pid = -1;
    int _out = -1;
    bool _ended = false;
    std::string _buffer;
    std::string _all;
    std::optional<int> _status;
};

// Runs a program to its end (at most timeoutMs) and answers its exit status and output.
struct Finished {
    std::optional<int> status;
    std::string output;
};
inline Finished runToEnd(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}, int timeoutMs = 20000) {
    ChildProcess child(arguments, environment);
    Finished finished;
    finished.output = child.readAll(timeoutMs);
    finished.status = child.wait(timeoutMs);
    return finished;
}

}  // namespace recsim::testing
