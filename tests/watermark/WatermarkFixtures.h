/*
 * Turns a fixture's name into the data a test works on and runs outside programs for comparison.
 * The path helper gives the file for each kind of sidecar; the loaders read that file whole and
 * return plain containers, so tests share no state. The CSV and key=value loaders give an empty
 * result for a file that cannot be opened, while the program runner throws when it cannot start.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/h264kit/AccessUnits.h"

extern char** environ;

// The video-mark fixtures (tools/fixtures/make-fixtures.sh, variants wm-...) and the programs the
// tests hold our parser against.
namespace watermark::testing {

inline std::string fixturePath(const std::string& name, const std::string& extension = ".264") {
    return std::string(TORVO_FIXTURES_DIR) + "/" + name + extension;
}

// A fixture stream and its access units (which borrow bytes).
struct Stream {
    // Moving a Stream keeps this buffer and so the spans into it; a copy's units would still point
    // into the original's bytes.
    std::vector<std::uint8_t> bytes;
    std::vector<std::span<const std::uint8_t>> units;
};
inline Stream loadStream(const std::string& name) {
    Stream stream;
    stream.bytes = h264kit::readFile(fixturePath(name));
    stream.units = h264kit::splitAccessUnits(stream.bytes);
    return stream;
}

// One row of the marker's CSV sidecar, by column name.
using SidecarRow = std::map<std::string, std::string>;
inline std::vector<SidecarRow> loadSidecar(const std::string& name) {
    std::ifstream in(fixturePath(name, ".csv"));
    std::vector<SidecarRow> rows;
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string cell;
        // "a,,c" gives three cells, the middle one empty, but a trailing comma adds none, so such
        // a row lacks its last column.
        while (std::getline(fields, cell, ',')) {
            cells.push_back(cell);
        }
        if (columns.empty()) {
            columns = cells;
            continue;
        }
        SidecarRow row;
        for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
            row[columns[i]] = cells[i];
        }
        rows.push_back(row);
    }
    return rows;
}

// key=value lines of the fixture script's .info sidecar.
inline std::map<std::string, std::string> loadInfo(const std::string& name) {
    std::ifstream in(fixturePath(name, ".info"));
    std::map<std::string, std::string> info;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits: "a=b=c" gives key a and value "b=c". A repeated key keeps its
        // last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            info[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return info;
}

struct ProgramOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with its standard output and standard error read apart.
inline ProgramOutput runProgram(const std::vector<std::string>& arguments) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that reads its input meets the end at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself, not through errno. The arguments must hold at least the
    // program's name.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The write ends are closed next: while this process held them, the reads below would never
    // meet the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProgramOutput result;
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("cannot run " + arguments.front() + ": " + std::strerror(spawned));
    }
    // Both pipes are watched together, because a child blocked on a full one would never finish
    // the other.
    pollfd watched[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(watched, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd >= 0 && (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char chunk[65536];
                const ssize_t got = ::read(watched[i].fd, chunk, sizeof chunk);
                if (got <= 0) {
                    ::close(watched[i].fd);
                    // poll skips a negative descriptor, so the other pipe can be read on alone.
                    watched[i].fd = -1;
                    --open;
                } else {
                    targets[i]->append(chunk, static_cast<std::size_t>(got));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives 3; a death by signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

}  // namespace watermark::testing
