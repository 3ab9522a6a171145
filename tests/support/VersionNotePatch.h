#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace support::testing {

// The offset of the version note's header (sizes, type and "Torvo") in an image of one of our
// executables, found by its bytes; npos when it has none.
inline std::size_t versionNoteOffset(const std::string& image) {
    const std::string header("\x06\0\0\0\x08\0\0\0\x01\0\0\0Torvo\0", 18);
    return image.find(header);
}

// The image with its version note's four numbers replaced; unchanged without a note.
inline std::string withVersion(std::string image, std::uint16_t major, std::uint16_t minor,
                               std::uint16_t build, std::uint16_t revision) {
    const std::size_t at = versionNoteOffset(image);
    if (at == std::string::npos) {
        return image;
    }
    // The descriptor follows the 12-byte header and the name padded to 8 bytes.
    const std::uint16_t numbers[] = {major, minor, build, revision};
    std::memcpy(&image[at + 20], numbers, sizeof numbers);
    return image;
}

}  // namespace support::testing
