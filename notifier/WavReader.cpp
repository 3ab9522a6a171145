/*
 * Reads a WAV file into memory and reduces it to its format and samples. readFile loads the bytes
 * and hands them to parse, which walks the RIFF chunks until it has both a format and a data
 * chunk, in either order. Each failure it detects is a WavException, and readFile adds the path to
 * those from parse.
 */
#include "notifier/WavReader.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/OutsideFile.h"

namespace notifier {

namespace {

// Assembled byte by byte, lowest first, so the host's byte order does not matter. The caller makes
// sure that four bytes exist from at.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The array of 5 is a four-letter id with its terminating zero, which is not compared. The
// trailing space of "fmt " therefore counts.
bool isId(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5]) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes[at + i] != static_cast<std::uint8_t>(id[i])) {
            return false;
        }
    }
    return true;
}

struct Format {
    int channels;
    int bits;
    std::uint32_t rate;
};

// Accepts PCM only, with one or two channels of 8 or 16 bits. These limits also keep the frame
// size in parse from being zero.
Format readFormat(std::span<const std::uint8_t> chunk) {
    if (chunk.size() < 16) {
        throw WavException("the format chunk is too short");
    }
    if (le16(chunk, 0) != 1) {
        throw WavException("not PCM (format " + std::to_string(le16(chunk, 0)) + ")");
    }
    const Format format{le16(chunk, 2), le16(chunk, 14), le32(chunk, 4)};
    if (format.channels != 1 && format.channels != 2) {
        throw WavException(std::to_string(format.channels) + " channels");
    }
    if (format.bits != 8 && format.bits != 16) {
        throw WavException(std::to_string(format.bits) + " bits per sample");
    }
    if (format.rate == 0) {
        throw WavException("a sample rate of 0");
    }
    return format;
}

}  // namespace

WavSound WavReader::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !isId(bytes, 0, "RIFF") || !isId(bytes, 8, "WAVE")) {
        throw WavException("not a RIFF/WAVE file");
    }
    std::optional<Format> format;
    std::optional<std::span<const std::uint8_t>> data;
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE". From here on at never
    // passes the end, so the unsigned subtractions cannot wrap.
    std::size_t at = 12;
    // Each chunk: a 4-byte id, a 4-byte size, the body and a pad byte when the size is odd.
    while (bytes.size() - at >= 8 && !(format && data)) {
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Compared with the bytes left rather than by adding to body, so a huge size cannot
        // overflow the sum.
        if (size > bytes.size() - body) {
            throw WavException("a chunk runs past the end of the file");
        }
        const std::span<const std::uint8_t> chunk = bytes.subspan(body, size);
        if (isId(bytes, at, "fmt ") && !format) {
            format = readFormat(chunk);
        } else if (isId(bytes, at, "data") && !data) {
            data = chunk;
        }
        const std::size_t next = static_cast<std::size_t>(size) + (size & 1u);
        // Ends the walk at the last chunk, even when its pad byte is missing: a 5-byte body at the
        // end has next 6 but only 5 bytes left.
        if (next >= bytes.size() - body) {
            break;
        }
        at = body + next;
    }
    if (!format) {
        throw WavException("no format chunk");
    }
    if (!data) {
        throw WavException("no data chunk");
    }
    WavSound sound;
    sound.channels = format->channels;
    sound.bitsPerSample = format->bits;
    sound.sampleRate = format->rate;
    const std::size_t frame = static_cast<std::size_t>(format->channels) * (format->bits / 8);
    // Drops an incomplete last frame: 16-bit stereo has frames of 4 bytes, so 10 bytes of data
    // keep 8.
    const std::size_t whole = data->size() / frame * frame;
    if (whole == 0) {
        throw WavException("no samples");
    }
    sound.samples.assign(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(whole));
    return sound;
}

WavSound WavReader::readFile(const std::filesystem::path& path) {
    // Opened without waiting: anything but a regular file is refused at once.
    std::string read;
    try {
        read = foundation::readOutsideFile(path.string(), kMaxFileBytes);
    } catch (const foundation::SystemException& failure) {
        // EFBIG gets a message of its own that names the limit; other failures keep theirs.
        throw WavException(failure.getCode() == EFBIG ? path.string() + ": larger than 16 MiB"
                                                      : failure.getMessage());
    }
    const std::vector<std::uint8_t> bytes(read.begin(), read.end());
    try {
        return parse(bytes);
    } catch (const WavException& bad) {
        throw WavException(path.string() + ": " + bad.getMessage());
    }
}

}  // namespace notifier
