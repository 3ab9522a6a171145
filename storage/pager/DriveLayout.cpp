/*
 * Decodes the partition table in the first sector of a disk or image into _entries. Both read
 * overloads cut the buffer to the bytes that arrived and leave judging them to parse. A rejected
 * sector changes only _valid, so entries and count may still describe an earlier one.
 */
#include "storage/pager/DriveLayout.h"

#include <vector>

#include "foundation/File.h"
#include "storage/aio/IoBackend.h"

namespace storage {

namespace {

// Assembles the word low byte first whatever the host's byte order: 00 08 00 00 gives 2048.
std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace

bool DriveLayout::read(const std::string& path) {
    _path = path;
    std::vector<std::uint8_t> sector(kSectorSize);
    std::size_t got = 0;
    {
        foundation::File file(path.c_str(), foundation::File::kRead | foundation::File::kRegularOrDisk);
        // A read may deliver less than asked, so it repeats until the sector is full or the data
        // ends.
        while (got < sector.size()) {
            const std::size_t n = file.read(sector.data() + got, sector.size() - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
    }
    sector.resize(got);
    return parse(sector);
}

bool DriveLayout::read(IoBackend& handle, const std::string& path) {
    _path = path;
    std::vector<std::uint8_t> sector(kSectorSize);
    const std::size_t got = handle.read(0, sector);
    sector.resize(got);
    return parse(sector);
}

bool DriveLayout::parse(std::span<const std::uint8_t> sector) {
    // The size is tested first, so a short sector is never indexed.
    if (sector.size() < kSectorSize || sector[510] != 0x55 || sector[511] != 0xAA) {
        _valid = false;
        return false;
    }
    _count = 0;
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        const std::size_t at = kTableAt + i * 16;
        const std::uint32_t w0 = wordAt(sector, at);
        const std::uint32_t w1 = wordAt(sector, at + 4);
        DriveLayoutEntry& entry = _entries[i];
        entry.status = static_cast<std::uint8_t>(w0 & 0xFF);
        entry.firstSectorChs = w0 >> 8;
        entry.partitionType = static_cast<std::uint8_t>(w1 & 0xFF);
        entry.lastSectorChs = w1 >> 8;
        entry.firstSector = wordAt(sector, at + 8);
        entry.sectorCount = wordAt(sector, at + 12);
        // Type 0 marks an unused entry, which keeps its place in _entries; used ones may follow
        // it, so _count is no bound for indexing.
        if (entry.partitionType != 0) {
            ++_count;
        }
    }
    _valid = true;
    return true;
}

}  // namespace storage
