#pragma once

// What the strgimage tests share: a temporary folder, a small well-formed image that each
// test damages in its own way, and runs of strginspect, python3 and sfdisk.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tools/strgimage/ImageBuilder.h"

namespace strgimage::testing {

using recsim::testing::Finished;
using recsim::testing::runToEnd;

// Generous: a hang guard for a loaded machine, never a measure.
inline constexpr int kProgramTimeoutMs = 60000;

// A fresh folder made by mkdtemp, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvo-strg-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        _path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// A small storage of 16 pages of 4096 bytes that every check passes:
//   page 1      "FREE" ring holding [7, 16]
//   pages 2-4   "TIML" chain of 3, 3 and 2 items, IDs 1..8
//   page 5      "EVNT" chain of one page, 2 items, IDs 100..101
//   page 6      "JNAL" page with an ExtractFreePage and a FlushPage entry
inline ImageBuilder smallImage(Order order = Order::Little, std::uint32_t version = 4) {
    ImageBuilder builder(
        ImageOptions{.pageSize = 4096, .pageCount = 16, .order = order, .version = version, .seed = 7});
    builder.superBlock().setDescription("small image");
    builder.superBlock().recorderType = code("BKUP");
    const FreeInterval free[] = {{7, 16}};
    builder.writeFreeRing(1, free);
    builder.addChain(ChainSpec{.type = "TIML", .itemSize = 64, .pages = {{2, 3}, {3, 3}, {4, 2}}});
    builder.addChain(ChainSpec{.type = "EVNT", .itemSize = 64, .pages = {{5, 2, 100}}});
    std::vector<std::uint8_t> header(page::kHeaderSize);
    builder.header(4).encode(header, order);
    builder.writeJournal(6, {JournalEntry::extractFreePage(4), JournalEntry::flushPage(4, header)});
    return builder;
}

// Runs a program to its end with the output of both streams.
inline Finished run(const std::vector<std::string>& arguments) {
    return runToEnd(arguments, {}, kProgramTimeoutMs);
}

// The output of a python3 script, which must succeed.
inline std::string python(const std::string& script) {
    const Finished finished = run({PYTHON3_EXECUTABLE, "-c", script});
    if (!finished.status || *finished.status != 0) {
        throw std::runtime_error("python3 failed: " + finished.output);
    }
    return finished.output;
}

inline std::vector<std::uint8_t> fromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size() && text[i] != '\n'; i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

inline std::string orderName(const ::testing::TestParamInfo<Order>& info) {
    return info.param == Order::Little ? "Little" : "Big";
}

// The name of a table case: its name field.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot read " + path);
    }
    ::close(fd);
    return bytes;
}

}  // namespace strgimage::testing
