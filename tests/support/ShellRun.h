#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace support::testing {

// What a command line printed (standard output and error together) and its exit status, -1
// when it did not exit normally.
struct ShellRun {
    int status = 0;
    std::string out;
};

// What a command line printed on its standard output alone (its errors go to the test's own),
// and its exit status in status, -1 when it could not be started or did not exit normally.
inline std::string commandOutput(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[4096];
    std::size_t n = 0;
    while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, n);
    }
    const int ended = pipe != nullptr ? ::pclose(pipe) : -1;
    status = ended != -1 && WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return out;
}

// The same when the exit status is not looked at.
inline std::string commandOutput(const std::string& command) {
    int status = 0;
    return commandOutput(command, status);
}

// Runs a command line the test made itself, from its own tools and temporary files.
inline ShellRun runShell(const std::string& command) {
    ShellRun result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char chunk[4096];
    std::size_t n = 0;
    while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.out.append(chunk, n);
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The file's SHA-256 in hex, by the sha256sum program; empty when it cannot be read. Tests take
// it before and after a reader, to show that the file did not change.
inline std::string sha256Of(const std::string& path) {
    const ShellRun run = runShell("sha256sum '" + path + "'");
    return run.status == 0 ? run.out.substr(0, 64) : std::string();
}

}  // namespace support::testing
