#include "tools/recsim/H264Stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "foundation/UniqueFd.h"

namespace recsim {

StreamException::StreamException(std::string_view message, std::source_location where) noexcept
    : Exception("StreamException", 0, message, where) {}

namespace {

// The largest stream file the simulator loads into memory.
constexpr std::size_t kLargestStream = 512u << 20;
constexpr std::size_t kFillerOverhead = 6;  // 00 00 00 01, header byte, stop-bit byte

struct NalStart {
    std::size_t begin = 0;   // first leading zero of the start code
    std::size_t header = 0;  // the NAL header byte
};

// Every start code 00 00 01 with the zero bytes in front of it.
std::vector<NalStart> findNalUnits(std::span<const std::uint8_t> bytes) {
    std::vector<NalStart> found;
    std::size_t i = 0;
    while (i + 3 <= bytes.size()) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            std::size_t begin = i;
            const std::size_t floor = found.empty() ? 0 : found.back().header + 1;
            while (begin > floor && bytes[begin - 1] == 0) {
                --begin;
            }
            if (i + 3 < bytes.size()) {
                found.push_back({begin, i + 3});
            }
            i += 3;
        } else {
            ++i;
        }
    }
    return found;
}

int nalType(std::span<const std::uint8_t> bytes, const NalStart& nal) {
    return bytes[nal.header] & 0x1F;
}

int parsePositive(std::string_view key, std::string_view text, const std::string& path) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw StreamException(path + ": " + std::string(key) + " is not a positive number: '" +
                              std::string(text) + "'");
    }
    return value;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
    const foundation::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        throw StreamException("cannot open the stream " + path + ": " + std::strerror(errno) +
                              " (make it with tools/fixtures/make-fixtures.sh)");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::size_t>(status.st_size) > kLargestStream) {
        throw StreamException("the stream " + path + " is not a regular file of 1 byte to 512 MiB");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw StreamException("cannot read the stream " + path);
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

// What tells a file's content apart, near enough: a file written anew gets another inode, size
// or modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds

    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileStamp{status.st_dev, status.st_ino, status.st_size,
                     static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

struct LoadedStream {
    FileStamp stream;
    FileStamp sidecar;
    std::shared_ptr<const H264Stream> loaded;
};

}  // namespace

std::vector<AccessUnit> splitAccessUnits(std::span<const std::uint8_t> bytes) {
    std::vector<AccessUnit> units;
    bool keyBeforeFirst = false;
    for (const NalStart& nal : findNalUnits(bytes)) {
        const int type = nalType(bytes, nal);
        if (type == kNalDelimiter) {
            if (units.empty()) {
                // What precedes the first delimiter joins the first unit.
                units.push_back({0, 0, keyBeforeFirst});
            } else {
                units.back().length = nal.begin - units.back().offset;
                units.push_back({nal.begin, 0, false});
            }
        } else if (type == kNalIdr) {
            (units.empty() ? keyBeforeFirst : units.back().key) = true;
        }
    }
    if (units.empty()) {
        throw StreamException("the stream has no access unit delimiters (make it with -x264-params aud=1)");
    }
    units.back().length = bytes.size() - units.back().offset;
    return units;
}

std::vector<std::uint32_t> nalUnitSizes(std::span<const std::uint8_t> unit) {
    const std::vector<NalStart> nals = findNalUnits(unit);
    std::vector<std::uint32_t> sizes;
    if (nals.empty()) {
        sizes.push_back(static_cast<std::uint32_t>(unit.size()));
        return sizes;
    }
    // Bytes before the first start code (none in a split unit) count with the first NAL unit.
    for (std::size_t i = 0; i < nals.size(); ++i) {
        const std::size_t begin = i == 0 ? 0 : nals[i].begin;
        const std::size_t end = i + 1 < nals.size() ? nals[i + 1].begin : unit.size();
        sizes.push_back(static_cast<std::uint32_t>(end - begin));
    }
    return sizes;
}

void appendWithFourByteStartCodes(std::span<const std::uint8_t> unit, std::vector<std::uint8_t>& out,
                                  std::vector<std::uint32_t>& sizes) {
    const std::vector<NalStart> nals = findNalUnits(unit);
    for (std::size_t i = 0; i < nals.size(); ++i) {
        const std::size_t end = i + 1 < nals.size() ? nals[i + 1].begin : unit.size();
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x01});
        out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(nals[i].header),
                   unit.begin() + static_cast<std::ptrdiff_t>(end));
        sizes.push_back(static_cast<std::uint32_t>(4 + end - nals[i].header));
    }
}

std::vector<std::uint8_t> growWithFiller(std::span<const std::uint8_t> unit, std::size_t size) {
    if (size < unit.size() + kFillerOverhead) {
        throw StreamException("a unit of " + std::to_string(unit.size()) + " bytes cannot be grown to " +
                              std::to_string(size));
    }
    std::vector<std::uint8_t> grown;
    grown.reserve(size);
    grown.assign(unit.begin(), unit.end());
    grown.insert(grown.end(), {0x00, 0x00, 0x00, 0x01, kNalFiller});
    grown.resize(size - 1, 0xFF);
    grown.push_back(0x80);
    return grown;
}

std::string sidecarPath(const std::string& streamPath) {
    const std::size_t slash = streamPath.rfind('/');
    const std::size_t dot = streamPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return streamPath + ".info";
    }
    return streamPath.substr(0, dot) + ".info";
}

StreamInfo readSidecar(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw StreamException("cannot open the sidecar " + path +
                              " (make it with tools/fixtures/make-fixtures.sh)");
    }
    StreamInfo info;
    bool haveRate = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view key(line.data(), equals);
        const std::string_view value(line.data() + equals + 1, line.size() - equals - 1);
        if (key == "width") {
            info.width = parsePositive(key, value, path);
        } else if (key == "height") {
            info.height = parsePositive(key, value, path);
        } else if (key == "frame_rate") {
            const std::size_t slash = value.find('/');
            info.rateNumerator = parsePositive(key, value.substr(0, slash), path);
            info.rateDenominator =
                slash == std::string_view::npos ? 1 : parsePositive(key, value.substr(slash + 1), path);
            haveRate = true;
        } else if (key == "frames") {
            info.frames = parsePositive(key, value, path);
        }
    }
    if (info.width == 0 || info.height == 0 || !haveRate) {
        throw StreamException("the sidecar " + path + " lacks width, height or frame_rate");
    }
    if (info.width > 0xFFFF || info.height > 0xFFFF) {
        throw StreamException("the sidecar " + path + " gives a size beyond 65535");
    }
    const double fps = static_cast<double>(info.rateNumerator) / info.rateDenominator;
    if (fps < 1 || fps > 240) {
        throw StreamException("the sidecar " + path + " gives a frame rate outside 1 to 240");
    }
    return info;
}

std::shared_ptr<const H264Stream> H264Stream::load(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, LoadedStream> loaded;
    const std::string sidecar = sidecarPath(path);
    const std::optional<FileStamp> streamStamp = stampOf(path);
    const std::optional<FileStamp> sidecarStamp = stampOf(sidecar);
    if (streamStamp && sidecarStamp) {
        const std::lock_guard lock(mutex);
        const auto found = loaded.find(path);
        if (found != loaded.end() && found->second.stream == *streamStamp &&
            found->second.sidecar == *sidecarStamp) {
            return found->second.loaded;
        }
    }
    StreamInfo info = readSidecar(sidecar);
    auto stream = std::make_shared<const H264Stream>(readWholeFile(path), info);
    if (streamStamp && sidecarStamp) {
        const std::lock_guard lock(mutex);
        loaded[path] = LoadedStream{*streamStamp, *sidecarStamp, stream};
    }
    return stream;
}

H264Stream::H264Stream(std::vector<std::uint8_t> bytes, StreamInfo info)
    : _bytes(std::move(bytes)), _info(info), _units(splitAccessUnits(_bytes)) {
    for (std::size_t i = 0; i < _units.size(); ++i) {
        if (_units[i].key) {
            _keys.push_back(i);
        }
    }
}

std::span<const std::uint8_t> H264Stream::unitBytes(std::size_t index) const {
    const AccessUnit& found = _units.at(index);
    return std::span<const std::uint8_t>(_bytes).subspan(found.offset, found.length);
}

std::size_t H264Stream::startUnit(int camera, int cameras) const {
    if (cameras <= 0 || camera < 0) {
        return 0;
    }
    if (_keys.empty()) {
        return static_cast<std::size_t>(camera) * _units.size() / static_cast<std::size_t>(cameras) %
               _units.size();
    }
    const std::size_t group =
        static_cast<std::size_t>(camera) * _keys.size() / static_cast<std::size_t>(cameras) % _keys.size();
    return group == 0 ? 0 : _keys[group];
}

std::size_t H264Stream::nextKeyUnit(std::size_t index) const {
    index %= _units.size();
    if (_keys.empty()) {
        return index;
    }
    const auto found = std::lower_bound(_keys.begin(), _keys.end(), index);
    return found == _keys.end() ? _keys.front() : *found;
}

std::int64_t H264Stream::ticksPerFrame(std::uint32_t timescale) const {
    return static_cast<std::int64_t>(timescale) * _info.rateDenominator / _info.rateNumerator;
}

}  // namespace recsim
