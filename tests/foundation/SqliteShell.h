#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

extern char** environ;

namespace foundation::testing {

// SQLite's primary result codes, as the shell's documentation numbers them.
namespace sqlite_result {
inline constexpr int kError = 1;
inline constexpr int kBusy = 5;
inline constexpr int kCantOpen = 14;
inline constexpr int kConstraint = 19;
inline constexpr int kMisuse = 21;
inline constexpr int kRange = 25;
inline constexpr int kRow = 100;
}  // namespace sqlite_result

// A folder of one test's own, made with mkdtemp under base and removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& base = std::filesystem::temp_directory_path().string()) {
        std::string pattern = base + "/torvo-sqlite-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        _path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string file(std::string_view name) const { return _path + "/" + std::string(name); }

private:
    std::string _path;
};

// Runs the sqlite3 shell (the test oracle) on file with one SQL text and answers what it printed,
// without the last newline. A shell that fails fails the test.
inline std::string sqliteShell(const std::string& file, const std::string& sql) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // -init /dev/null keeps a user's ~/.sqliterc out of the answers.
    const char* shell = TORVO_SQLITE3_SHELL;
    const char* argv[] = {shell, "-batch", "-init", "/dev/null", file.c_str(), sql.c_str(), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, shell, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                output.append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << shell << ": " << std::strerror(spawned);
        return {};
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on: " << sql;
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

}  // namespace foundation::testing
