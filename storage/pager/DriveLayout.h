#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace storage {

class IoBackend;

// One 16-byte MBR partition entry, read as four little-endian words w0..w3.
struct DriveLayoutEntry {
    std::uint8_t status = 0;           // low byte of w0
    std::uint32_t firstSectorChs = 0;  // w0 >> 8
    std::uint8_t partitionType = 0;    // low byte of w1
    std::uint32_t lastSectorChs = 0;   // w1 >> 8
    std::uint32_t firstSector = 0;     // w2, an LBA
    std::uint32_t sectorCount = 0;     // w3
};

// The partition table of a drive's sector 0. A recorder disk carries the boot signature and
// exactly three used entries, the third (by position) of type 0x20; its storage is that third
// partition.
class DriveLayout {
public:
    static constexpr std::size_t kSectorSize = 512;
    static constexpr std::size_t kTableAt = 446;
    static constexpr std::uint8_t kRecorderPartitionType = 0x20;

    // Reads the first 512 bytes of the path. False without the signature; a short read is
    // taken as no signature. Throws foundation::SystemException when the path cannot be read.
    bool read(const std::string& path);
    // The same through an open handle.
    bool read(IoBackend& handle, const std::string& path);
    // Parses a sector already read; fewer than 512 bytes has no signature.
    bool parse(std::span<const std::uint8_t> sector);

    bool isValid() const { return _valid; }
    std::uint32_t count() const { return _count; }
    const std::array<DriveLayoutEntry, 4>& entries() const { return _entries; }
    const std::string& path() const { return _path; }
    bool isRecorderDisk() const {
        return _valid && _count == 3 && _entries[2].partitionType == kRecorderPartitionType;
    }

private:
    std::string _path;
    std::array<DriveLayoutEntry, 4> _entries{};
    std::uint32_t _count = 0;
    bool _valid = false;
};

}  // namespace storage
