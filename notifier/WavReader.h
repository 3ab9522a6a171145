#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "foundation/Exception.h"

namespace notifier {

// A sound file the program cannot play: what is wrong with it is the message.
class WavException : public foundation::Exception {
public:
    explicit WavException(std::string_view message) noexcept : Exception(message) {}
};

// The samples of a PCM sound, as the file holds them (8 bits unsigned or 16 bits signed
// little-endian, channels interleaved).
struct WavSound {
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 or 16
    std::uint32_t sampleRate = 0;
    std::vector<std::uint8_t> samples;  // whole frames only
};

// The event sound's reader. RIFF/WAVE with a PCM "fmt " chunk of 8 or 16 bits, mono or stereo,
// and a "data" chunk; other chunks are skipped. The chunk walk never reads past the bytes given.
// Files over 16 MiB are refused before they are read. Anything else throws WavException.
class WavReader {
public:
    static constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;

    static WavSound parse(std::span<const std::uint8_t> bytes);
    static WavSound readFile(const std::filesystem::path& path);
};

}  // namespace notifier
