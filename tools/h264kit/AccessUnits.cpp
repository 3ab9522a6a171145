/*
 * Cuts an H.264 byte stream with start codes into access units and lists the NAL unit types in
 * one, with whole-file reads and writes beside it. Both stream functions rest on one scan that
 * records where each start code begins and where its NAL header lies. The splitter also reads the
 * first macroblock number of slices to tell a new picture from a further slice of the same one.
 * The units it returns are views into the caller's stream, so those bytes must outlive them.
 */
#include "tools/h264kit/AccessUnits.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "foundation/Exception.h"
#include "watermark/RbspReader.h"

namespace h264kit {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw foundation::SystemException(ENOENT);
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw foundation::SystemException(EIO);
    }
}

namespace {

struct StartCode {
    std::size_t begin;    // first byte of the start code (its zero byte for 4-byte codes)
    std::size_t payload;  // the NAL unit header byte
};

std::vector<StartCode> startCodes(std::span<const std::uint8_t> stream) {
    std::vector<StartCode> codes;
    // The bound leaves out a start code with no byte after it, so a recorded payload index can be
    // read without a check. For 00 00 00 01 67 the match is at 1, begin is 0 and payload is 4.
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            const std::size_t begin = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
            codes.push_back({begin, i + 3});
            i += 2;
        }
    }
    return codes;
}

// first_mb_in_slice, read from the first bytes after the header.
std::uint32_t firstMacroblock(std::span<const std::uint8_t> stream, std::size_t payload) {
    // Eight bytes hold the longest 32-bit Exp-Golomb code, 63 bits.
    std::uint8_t bytes[8 + watermark::RbspReader::kPadding] = {};
    std::size_t count = 0;
    int zeros = 0;
    for (std::size_t i = payload + 1; i < stream.size() && count < 8; ++i) {
        // Drops the emulation prevention byte: 00 00 03 01 is read as 00 00 01.
        if (zeros >= 2 && stream[i] == 3) {
            zeros = 0;
            continue;
        }
        bytes[count++] = stream[i];
        zeros = stream[i] == 0 ? zeros + 1 : 0;
    }
    watermark::RbspReader reader(bytes, count * 8);
    return reader.readUe();
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAccessUnits(std::span<const std::uint8_t> stream) {
    std::vector<std::span<const std::uint8_t>> units;
    const std::vector<StartCode> codes = startCodes(stream);
    // Bytes ahead of the first start code belong to no unit.
    std::size_t unitBegin = codes.empty() ? 0 : codes.front().begin;
    bool sliceSeen = false;
    auto typeAt = [&](std::size_t index) {
        return static_cast<std::uint8_t>(stream[codes[index].payload] & 0x1F);
    };
    for (std::size_t index = 0; index < codes.size(); ++index) {
        const StartCode& code = codes[index];
        const std::uint8_t type = typeAt(index);
        const bool slice = type == 1 || type == 5;
        bool begins = false;
        if (sliceSeen && type == 25) {
            // A mark-parameter unit begins the next access unit unless a slice of the same
            // picture follows it.
            std::size_t next = index + 1;
            while (next < codes.size() && typeAt(next) != 1 && typeAt(next) != 5) {
                ++next;
            }
            begins = next == codes.size() || firstMacroblock(stream, codes[next].payload) == 0;
        } else if (sliceSeen) {
            // Nothing splits before a slice was seen, so leading parameter sets stay with their
            // picture: types 7 8 5 9 1 give 7 8 5 and 9 1.
            begins = (type >= 6 && type <= 9) || (type >= 14 && type <= 18) ||
                     (slice && firstMacroblock(stream, code.payload) == 0);
        }
        if (begins) {
            units.push_back(stream.subspan(unitBegin, code.begin - unitBegin));
            unitBegin = code.begin;
            sliceSeen = false;
        }
        // Runs after the reset, so a slice that begins a unit counts as that unit's first.
        sliceSeen = sliceSeen || slice;
    }
    if (!codes.empty()) {
        units.push_back(stream.subspan(unitBegin));
    }
    return units;
}

std::vector<std::uint8_t> nalTypes(std::span<const std::uint8_t> accessUnit) {
    std::vector<std::uint8_t> types;
    for (const StartCode& code : startCodes(accessUnit)) {
        types.push_back(accessUnit[code.payload] & 0x1F);
    }
    return types;
}

}  // namespace h264kit
