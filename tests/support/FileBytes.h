// A whole file's bytes in one read. Tests compare files of megabytes; read through stream
// iterators a byte at a time, in test code built without optimisation and under a sanitizer,
// such a read alone takes seconds.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace support::testing {

// The whole file at path in Bytes (a vector of bytes or a string); throws std::runtime_error
// when it cannot be read.
template <class Bytes>
Bytes readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        throw std::runtime_error("cannot size " + path);
    }
    Bytes bytes(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

inline std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    return readWholeFile<std::vector<std::uint8_t>>(path);
}

inline std::string readFileText(const std::string& path) {
    return readWholeFile<std::string>(path);
}

}  // namespace support::testing
