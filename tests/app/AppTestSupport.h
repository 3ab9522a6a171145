/*
 * Helpers for the app tests that write and read whole files and run other programs. runCommand()
 * connects two pipes to a child, feeds it the input, reads its output to the end and then collects
 * its exit code; failures to set this up are reported to the running test.
 */
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/SqliteShell.h"
#include "tests/support/FileBytes.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace app::testing {

using foundation::testing::ScratchFolder;
using foundation::testing::sqliteShell;

// A failed ASSERT returns from this helper alone; the calling test goes on.
inline void writeFile(const std::string& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(file.good()) << path;
}

// Empty when the file cannot be read.
inline std::string readFile(const std::string& path) {
    try {
        return ::support::testing::readFileText(path);
    } catch (const std::runtime_error&) {
        return {};
    }
}

// What a program printed on its standard output and how it ended.
struct CommandResult {
    std::string output;
    // Stays -1 when the program did not start or was ended by a signal.
    int exitCode = -1;
};

// Runs argv[0] (looked up on PATH) with the arguments and an optional standard input; no shell.
inline CommandResult runCommand(const std::vector<std::string>& arguments, const std::string& input = {}) {
    CommandResult result;
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // Closed after the duplication. A child that kept the write end of its own input would not see
    // that input end.
    for (const int end : {out[0], out[1], in[0], in[1]}) {
        posix_spawn_file_actions_addclose(&actions, end);
    }
    // The pointers lead into the caller's strings, and the list has to end with a null.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (spawned == 0 && !input.empty()) {
        [[maybe_unused]] const ssize_t written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    if (spawned == 0) {
        char chunk[4096];
        ssize_t got;
        // Reading ends when the last write end is closed, which is why the parent closed its own
        // copy above. An interrupted read is repeated.
        while ((got = ::read(out[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                result.output.append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(out[0]);
    if (spawned != 0) {
        // posix_spawnp() returns the error number instead of setting errno.
        ADD_FAILURE() << "cannot run " << arguments.front() << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace app::testing
