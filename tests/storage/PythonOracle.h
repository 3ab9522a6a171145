#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace storage::testing {

// Runs a python3 program (struct, uuid and binascii imported) from a temporary file and
// answers what it printed, without the final newline.
inline std::string runPython(const std::string& program) {
    const std::string script = "import struct, sys, binascii, uuid\n" + program;
    char path[] = "/tmp/strg-oracle-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    FILE* file = ::fdopen(fd, "w");
    std::fputs(script.c_str(), file);
    std::fclose(file);
    const std::string command = std::string(PYTHON3_EXECUTABLE) + " " + path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (pipe != nullptr) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            out.append(chunk, n);
        }
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    ::unlink(path);
    if (status != 0) {
        throw std::runtime_error("python3 failed: " + out);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The bytes of a program that prints them as hex (binascii.hexlify(...).decode()).
inline std::vector<std::uint8_t> pythonBytes(const std::string& program) {
    const std::string hex = runPython(program);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace storage::testing
