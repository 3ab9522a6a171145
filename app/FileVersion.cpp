// getFileVersion: the version note of an ELF executable, read with every offset checked.

#include <elf.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "app/AppConstants.h"
#include "app/VersionNote.h"

namespace app {

namespace {

// Note segments are a few hundred bytes; anything far larger is not a file of ours.
constexpr std::uint64_t kMaxNoteSegment = 1 << 20;

std::uint64_t readLe(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    // Starts at the last byte, the most significant: 34 12 gives 0x1234 whatever the host's byte
    // order. More than 8 bytes would overflow the result.
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Reads count bytes at offset, which the caller has checked against the file's size.
bool readAt(std::ifstream& file, std::uint64_t offset, void* into, std::size_t count) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(file.gcount()) == count;
}

// True when [offset, offset + length) lies inside a range of size bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Subtracts rather than adding offset and length, because a sum of two values from the file
    // could wrap. With size 100, offset 16 and length 2^64 - 8 the sum would be 8 and pass; here
    // the length is compared with 84 and refused.
    return offset <= size && length <= size - offset;
}

// The alignment must not be 0. With 4, 13 becomes 16 and 16 stays 16.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The descriptor of our note among the notes of one segment.
std::optional<std::array<std::uint16_t, 4>> findNote(const std::vector<unsigned char>& notes,
                                                     std::uint64_t alignment) {
    // A note starts with three 4-byte words: name size, descriptor size and type. The name
    // follows, then the descriptor, each padded to the alignment.
    constexpr std::uint64_t kHeader = 12;
    std::uint64_t at = 0;
    while (fits(at, kHeader, notes.size())) {
        const std::uint64_t nameSize = readLe(&notes[at], 4);
        const std::uint64_t descriptorSize = readLe(&notes[at + 4], 4);
        const std::uint64_t type = readLe(&notes[at + 8], 4);
        const std::uint64_t name = at + kHeader;
        if (!fits(name, nameSize, notes.size())) {
            return std::nullopt;
        }
        // Padding is counted from the start of the segment: a 6-byte name at 12 ends at 18, so its
        // descriptor starts at 20 with alignment 4 and at 24 with 8. Rounding can pass the end,
        // which the next check refuses.
        const std::uint64_t descriptor = alignUp(name + nameSize, alignment);
        if (!fits(descriptor, descriptorSize, notes.size())) {
            return std::nullopt;
        }
        // The sizes are compared before the bytes, so memcmp stays inside the name already checked
        // against the segment.
        if (nameSize == sizeof version_note::kName && type == version_note::kType &&
            descriptorSize == version_note::kDescriptorSize &&
            std::memcmp(&notes[name], version_note::kName, sizeof version_note::kName) == 0) {
            std::array<std::uint16_t, 4> numbers{};
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                // The four numbers are 16-bit values at descriptor bytes 0, 2, 4 and 6.
                numbers[i] = static_cast<std::uint16_t>(readLe(&notes[descriptor + 2 * i], 2));
            }
            return numbers;
        }
        // Each round moves on by at least the 12 header bytes, so the loop ends; a position past
        // the end fails the loop's own check.
        at = alignUp(descriptor + descriptorSize, alignment);
    }
    return std::nullopt;
}

std::optional<std::array<std::uint16_t, 4>> readVersionNote(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    // The file was opened at its end, so this position is its size, the limit for the offset
    // checks below.
    const std::streamoff end = file.tellg();
    if (end < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(end);
    unsigned char header[sizeof(Elf64_Ehdr)];
    if (size < sizeof header || !readAt(file, 0, header, sizeof header)) {
        return std::nullopt;
    }
    // The field offsets and widths below hold only for 64-bit little-endian files, so others are
    // turned away here.
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != ELFCLASS64 ||
        header[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    const std::uint64_t tableOffset = readLe(header + offsetof(Elf64_Ehdr, e_phoff), 8);
    const std::uint64_t entrySize = readLe(header + offsetof(Elf64_Ehdr, e_phentsize), 2);
    const std::uint64_t entryCount = readLe(header + offsetof(Elf64_Ehdr, e_phnum), 2);
    // Entries may be larger than the structure known here, so the loop steps by entrySize but
    // reads only the known part. Both factors are 16-bit, so the product cannot overflow.
    if (entrySize < sizeof(Elf64_Phdr) || !fits(tableOffset, entrySize * entryCount, size)) {
        return std::nullopt;
    }
    // The section table sits at the end of the file: one that lies beyond it shows a file cut
    // short, whose other contents cannot be trusted either.
    const std::uint64_t sectionsOffset = readLe(header + offsetof(Elf64_Ehdr, e_shoff), 8);
    const std::uint64_t sectionSize = readLe(header + offsetof(Elf64_Ehdr, e_shentsize), 2);
    const std::uint64_t sectionCount = readLe(header + offsetof(Elf64_Ehdr, e_shnum), 2);
    // Offset 0 means the file has no section table, which is allowed.
    if (sectionsOffset != 0 && !fits(sectionsOffset, sectionSize * sectionCount, size)) {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        unsigned char entry[sizeof(Elf64_Phdr)];
        if (!readAt(file, tableOffset + i * entrySize, entry, sizeof entry)) {
            return std::nullopt;
        }
        if (readLe(entry + offsetof(Elf64_Phdr, p_type), 4) != PT_NOTE) {
            continue;
        }
        const std::uint64_t offset = readLe(entry + offsetof(Elf64_Phdr, p_offset), 8);
        const std::uint64_t length = readLe(entry + offsetof(Elf64_Phdr, p_filesz), 8);
        // Any value but 8, including 0 and 1, counts as 4, so alignUp never divides by zero.
        const std::uint64_t alignment = readLe(entry + offsetof(Elf64_Phdr, p_align), 8) == 8 ? 8 : 4;
        // Checked before the buffer is allocated, because the length comes straight from the file.
        if (length > kMaxNoteSegment || !fits(offset, length, size)) {
            return std::nullopt;
        }
        std::vector<unsigned char> notes(length);
        if (!readAt(file, offset, notes.data(), notes.size())) {
            return std::nullopt;
        }
        // A file can have several note segments, so one without our note leads on to the next,
        // whereas a bad range or a short read ends the search.
        if (auto numbers = findNote(notes, alignment)) {
            return numbers;
        }
    }
    return std::nullopt;
}

}  // namespace

// The four outputs are written only on success; on false they keep the caller's values.
bool getFileVersion(const std::string& path, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                    std::uint16_t& revision) {
    const auto numbers = readVersionNote(path);
    if (!numbers) {
        return false;
    }
    major = (*numbers)[0];
    minor = (*numbers)[1];
    build = (*numbers)[2];
    revision = (*numbers)[3];
    return true;
}

}  // namespace app
