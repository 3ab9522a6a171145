#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "tests/support/FileBytes.h"
#include "tools/recsim/LiveWire.h"

// The decoder tests' fixture streams (tools/fixtures/make-fixtures.sh) with what ffprobe and ffmpeg
// found in them, and the frames the recorders would send.
namespace codec::testing {

inline std::string fixturePath(const std::string& name, const std::string& extension = ".264") {
    return std::string(TORVO_FIXTURES_DIR) + "/" + name + extension;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    return support::testing::readFileBytes(path);
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A fixture stream cut into access units where ffprobe puts its packets (NAME.cuts, written by
// the fixture script from ffprobe's packet list).
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::span<const std::uint8_t>> units;
};

inline Stream loadStream(const std::string& name) {
    Stream stream;
    const std::string path = fixturePath(name);
    stream.bytes = readBytes(path);
    for (const std::string& line : readLines(fixturePath(name, ".cuts"))) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        const std::size_t size = std::stoul(line.substr(0, comma));
        const std::size_t pos = std::stoul(line.substr(comma + 1));
        if (pos + size > stream.bytes.size()) {
            throw std::runtime_error("ffprobe cut outside " + path);
        }
        stream.units.emplace_back(stream.bytes.data() + pos, size);
    }
    return stream;
}

// The md5 of each picture ffmpeg decodes from the fixture, in YV12 order (Y, V, U): NAME.md5,
// written by the fixture script from ffmpeg's framemd5 of "-vf shuffleplanes=0:2:1 -pix_fmt
// yuv420p".
inline std::vector<std::string> ffmpegYv12Md5s(const std::string& name) {
    return readLines(fixturePath(name, ".md5"));
}

inline std::string md5Hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), static_cast<int>(bytes.size()));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The md5 of a packed YV12 picture given by its planes.
inline std::string planesMd5(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width,
                             int height) {
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2);
    std::vector<std::uint8_t> bytes(y, y + area);
    bytes.insert(bytes.end(), v, v + chroma);
    bytes.insert(bytes.end(), u, u + chroma);
    return md5Hex(bytes);
}

inline constexpr std::uint16_t kItemCodecInfo = 2;

// A recorder's video frame: the MediaFrame and the payload it points into (coded data, then an
// extension area holding the codec codes). Keep it alive while the frame is used.
struct VideoFrame {
    std::vector<std::uint8_t> payload;
    MediaFrame frame;

    VideoFrame(std::vector<std::uint8_t> coded, int width, int height, bool key, std::string_view maker,
               std::string_view chip) {
        recsim::ExtensionArea area;
        const auto codes = recsim::codecInfo(maker, chip, "h264", "base", "1.00");
        area.add(kItemCodecInfo, codes);
        payload = std::move(coded);
        const std::size_t dataLength = payload.size();
        payload.insert(payload.end(), area.bytes().begin(), area.bytes().end());
        frame.setKind(MediaFrame::kVideo);
        frame.setFrameType(key ? 0 : 1);
        frame.setWidth(static_cast<std::uint16_t>(width));
        frame.setHeight(static_cast<std::uint16_t>(height));
        frame.setDataSize(static_cast<std::uint32_t>(dataLength));
        frame.setExtensionLength(static_cast<std::uint32_t>(area.bytes().size()));
        if (!frame.setData(std::span<const std::uint8_t>(payload))) {
            throw std::runtime_error("frame payload");
        }
    }
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    CodecInfo codecInfo() const {
        CodecInfo info;
        frame.codecInfo(info);
        return info;
    }
};

// Whether an access unit holds an IDR slice.
inline bool isKeyUnit(std::span<const std::uint8_t> unit) {
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) {
            return true;
        }
    }
    return false;
}

}  // namespace codec::testing
