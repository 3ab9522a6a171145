// mp4check FILE: reads an MP4 file of one video track as ISO/IEC 14496-12 lays it out and checks
// that the boxes' sizes add up, "mdat" starts at offset 24, the sample tables agree with each
// other and with "mdat", and every sample is made of whole length-prefixed NAL units. Prints a
// summary line and exits 0, or prints each fault and exits 1 (2 on a usage or read error).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Walks the file's top-level boxes through the stream, then loads the whole "moov" box into memory
// and flattens its leaf boxes into a map keyed by type. The tables found there are compared with
// each other first, and then drive the reading of the samples out of "mdat" one at a time. A box's
// offset counts from the start of the file at the top level and from the start of the "moov"
// buffer below it. A fault is printed and counted, and checking goes on unless later steps depend
// on what failed.
struct Box {
    std::string type;
    std::uint64_t offset = 0;  // of the header
    std::uint64_t size = 0;    // header included
    std::uint64_t headerSize = 0;
};

// Meant for a single run: the fault count and the leaf map only grow and are not reset. The stream
// is held by reference, so it must outlive the checker.
class Checker {
public:
    explicit Checker(std::ifstream& in, std::uint64_t fileSize) : _in(in), _fileSize(fileSize) {}

    int run();

private:
    void fault(const std::string& text) {
        std::printf("FAULT: %s\n", text.c_str());
        ++_faults;
    }
    // True when all count bytes were read. The clear() comes first because a short read leaves the
    // stream failed, and a failed stream would refuse the next seek and read.
    bool readAt(std::uint64_t offset, void* into, std::size_t count) {
        _in.clear();
        _in.seekg(static_cast<std::streamoff>(offset));
        _in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(_in.gcount()) == count;
    }
    // Big-endian, as MP4 stores its numbers: the bytes 00 00 01 02 give 258. Widening each byte
    // before the shift keeps a high first byte out of the sign bit of an int.
    static std::uint32_t be32(const std::uint8_t* p) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    static std::uint16_t be16(const std::uint8_t* p) {
        return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    // The boxes between begin and end of a buffer (moov), each whole inside it.
    std::vector<Box> childrenIn(const std::vector<std::uint8_t>& bytes, std::uint64_t begin,
                                std::uint64_t end, const std::string& parent);
    const std::vector<std::uint8_t>* fullBoxContent(const std::string& type, std::size_t minimum);
    void walk(const std::vector<std::uint8_t>& bytes, std::uint64_t begin, std::uint64_t end,
              const std::string& path);

    std::ifstream& _in;
    std::uint64_t _fileSize;
    int _faults = 0;
    std::map<std::string, std::vector<std::uint8_t>> _leaves;  // payload of each leaf box by type
    // The map above keeps the last payload of a type, so this count is what reveals a duplicate
    // box.
    std::map<std::string, int> _leafCount;
};

std::vector<Box> Checker::childrenIn(const std::vector<std::uint8_t>& bytes, std::uint64_t begin,
                                     std::uint64_t end, const std::string& parent) {
    std::vector<Box> boxes;
    std::uint64_t at = begin;
    while (at < end) {
        // A box header takes at least 8 bytes, so a shorter rest cannot be read as one; the boxes
        // found so far are still returned.
        if (end - at < 8) {
            fault(parent + ": " + std::to_string(end - at) + " stray bytes at its end");
            break;
        }
        Box box;
        box.offset = at;
        box.size = be32(&bytes[at]);
        box.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        box.headerSize = 8;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the
        // header 16 bytes long.
        if (box.size == 1) {
            if (end - at < 16) {
                fault(parent + "/" + box.type + ": 64-bit size cut off");
                break;
            }
            box.size = (std::uint64_t{be32(&bytes[at + 8])} << 32) | be32(&bytes[at + 12]);
            box.headerSize = 16;
        }
        // A size below the header's would stall or reverse the walk, so a size of 0 is refused
        // here too. Comparing with end - at, not at + size with end, keeps a huge 64-bit size from
        // wrapping around.
        if (box.size < box.headerSize || box.size > end - at) {
            fault(parent + "/" + box.type + ": size " + std::to_string(box.size) +
                  " does not fit its parent");
            break;
        }
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

// Descends into the listed container types and stores anything else as a leaf under its own type,
// without regard to its path. The payload ranges need no check here because childrenIn returns
// boxes that lie whole inside begin and end.
void Checker::walk(const std::vector<std::uint8_t>& bytes, std::uint64_t begin, std::uint64_t end,
                   const std::string& path) {
    static const std::vector<std::string> kContainers = {"moov", "trak", "mdia", "minf", "dinf", "stbl"};
    for (const Box& box : childrenIn(bytes, begin, end, path)) {
        const std::uint64_t payload = box.offset + box.headerSize;
        bool container = false;
        for (const std::string& name : kContainers) {
            container = container || name == box.type;
        }
        if (container) {
            walk(bytes, payload, box.offset + box.size, path + "/" + box.type);
        } else {
            ++_leafCount[box.type];
            _leaves[box.type].assign(bytes.begin() + static_cast<std::ptrdiff_t>(payload),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
        }
    }
}

// The minimum leaves out the 4 bytes of version and flags: 8 for "stsz" demands 12 bytes, enough
// for the fields at 4 and 8. A duplicate is a fault but still yields the last payload. The pointer
// goes into _leaves, so walk must not run again while it is in use.
const std::vector<std::uint8_t>* Checker::fullBoxContent(const std::string& type, std::size_t minimum) {
    const auto found = _leaves.find(type);
    if (found == _leaves.end()) {
        fault("no \"" + type + "\" box");
        return nullptr;
    }
    if (_leafCount[type] != 1) {
        fault(std::to_string(_leafCount[type]) + " \"" + type + "\" boxes, expected one");
    }
    if (found->second.size() < 4 + minimum) {
        fault("\"" + type + "\" shorter than its fixed fields");
        return nullptr;
    }
    return &found->second;
}

int Checker::run() {
    // Top level: the boxes must cover the file exactly.
    std::vector<Box> top;
    std::uint64_t at = 0;
    while (at < _fileSize) {
        std::uint8_t head[16];
        if (_fileSize - at < 8 || !readAt(at, head, 8)) {
            fault("stray bytes at the end of the file");
            break;
        }
        Box box{std::string(reinterpret_cast<const char*>(head + 4), 4), at, be32(head), 8};
        if (box.size == 1) {
            if (!readAt(at + 8, head + 8, 8)) {
                fault(box.type + ": 64-bit size cut off");
                break;
            }
            box.size = (std::uint64_t{be32(head + 8)} << 32) | be32(head + 12);
            box.headerSize = 16;
        } else if (box.size == 0) {
            // At the top level a size of 0 means that the box runs to the end of the file: at
            // offset 5000 of 9000 bytes it becomes 4000.
            box.size = _fileSize - at;
        }
        if (box.size < box.headerSize || box.size > _fileSize - at) {
            fault(box.type + " at " + std::to_string(at) + ": size " + std::to_string(box.size) +
                  " runs past the end of the file");
            break;
        }
        top.push_back(box);
        at += box.size;
    }
    // What follows takes the boxes by position, top[1] as "mdat" and top[2] as "moov", so another
    // order or number ends the run here.
    if (top.size() != 3 || top[0].type != "ftyp" || top[1].type != "mdat" || top[2].type != "moov") {
        std::string order;
        for (const Box& box : top) {
            order += box.type + " ";
        }
        fault("top-level boxes are \"" + order + "\", expected ftyp mdat moov");
        return 1;
    }
    const Box& mdat = top[1];
    if (mdat.offset != 24 || top[0].size != 24) {
        fault("\"mdat\" at " + std::to_string(mdat.offset) + ", expected 24");
    }
    // The buffer includes the box's own header, so the walk starts behind it.
    std::vector<std::uint8_t> moov(top[2].size);
    if (!readAt(top[2].offset, moov.data(), moov.size())) {
        fault("cannot read \"moov\"");
        return 1;
    }
    walk(moov, top[2].headerSize, moov.size(), "moov");

    // All boxes are looked up before the null test, so one run names each missing one. The
    // minimums for "mvhd" and "mdhd" are the lengths of their version 0 layout, which the fixed
    // field offsets further down rely on.
    const auto* stsz = fullBoxContent("stsz", 8);
    const auto* stco = fullBoxContent("stco", 4);
    const auto* stts = fullBoxContent("stts", 4);
    const auto* stss = fullBoxContent("stss", 4);
    const auto* stsc = fullBoxContent("stsc", 4);
    const auto* stsd = fullBoxContent("stsd", 4);
    const auto* mvhd = fullBoxContent("mvhd", 96);
    const auto* mdhd = fullBoxContent("mdhd", 20);
    if (stsz == nullptr || stco == nullptr || stts == nullptr || stss == nullptr || stsc == nullptr ||
        stsd == nullptr || mvhd == nullptr || mdhd == nullptr) {
        return 1;
    }
    // Reads the entry count at head and requires the box to be exactly as long as it implies: 3
    // entries of "stco" need 4 + 4 + 3 * 4 = 20 bytes. A mismatch answers 0, so the loops over
    // that table never index past its end.
    auto tableOf = [this](const std::vector<std::uint8_t>& box, std::size_t head, std::size_t entrySize,
                          const char* name) -> std::uint32_t {
        const std::uint32_t count = be32(&box[head]);
        if (box.size() != head + 4 + std::uint64_t{count} * entrySize) {
            fault(std::string("\"") + name + "\" holds " + std::to_string(box.size()) + " bytes for " +
                  std::to_string(count) + " entries");
            return 0;
        }
        return count;
    };
    const std::uint32_t samples = tableOf(*stsz, 8, 4, "stsz");
    const std::uint32_t chunks = tableOf(*stco, 4, 4, "stco");
    const std::uint32_t timeEntries = tableOf(*stts, 4, 8, "stts");
    const std::uint32_t syncs = tableOf(*stss, 4, 4, "stss");
    const std::uint32_t chunkEntries = tableOf(*stsc, 4, 12, "stsc");
    const std::uint32_t descriptions = be32(&(*stsd)[4]);
    // With a nonzero default size the format leaves the per-sample table out, and the samples
    // below are read from that table.
    if (be32(&(*stsz)[4]) != 0) {
        fault("\"stsz\" has a default sample size");
    }
    if (samples != chunks) {
        fault("\"stsz\" counts " + std::to_string(samples) + " samples, \"stco\" " + std::to_string(chunks) +
              " chunks (one sample per chunk expected)");
    }
    // Each entry is a run of samples sharing one duration: a count of 30 with a delta of 3000 adds
    // 30 to timed and 90000 to duration.
    std::uint64_t timed = 0;
    std::uint64_t duration = 0;
    for (std::uint32_t i = 0; i < timeEntries; ++i) {
        timed += be32(&(*stts)[8 + 8 * i]);
        duration += std::uint64_t{be32(&(*stts)[8 + 8 * i])} * be32(&(*stts)[12 + 8 * i]);
    }
    if (timed != samples) {
        fault("\"stts\" counts add up to " + std::to_string(timed) + ", not " + std::to_string(samples));
    }
    // Sample numbers start at 1, so starting from 0 refuses an entry of 0 as well as repeated and
    // descending ones.
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < syncs; ++i) {
        const std::uint32_t number = be32(&(*stss)[8 + 4 * i]);
        if (number <= previous || number > samples) {
            fault("\"stss\" entry " + std::to_string(i) + " = " + std::to_string(number) +
                  " is not ascending within the samples");
        }
        previous = number;
    }
    // Entries hold first chunk, samples per chunk and description index, the first and last
    // counted from 1. With 5 chunks, entries starting at 1 and 4 pass, while a second entry
    // starting at 1 again is a fault.
    previous = 0;
    for (std::uint32_t i = 0; i < chunkEntries; ++i) {
        const std::uint32_t first = be32(&(*stsc)[8 + 12 * i]);
        const std::uint32_t perChunk = be32(&(*stsc)[12 + 12 * i]);
        const std::uint32_t index = be32(&(*stsc)[16 + 12 * i]);
        if ((i == 0 && first != 1) || first <= previous || first > chunks) {
            fault("\"stsc\" entry " + std::to_string(i) + " starts at chunk " + std::to_string(first));
        }
        if (perChunk != 1) {
            fault("\"stsc\" entry " + std::to_string(i) + " has " + std::to_string(perChunk) +
                  " samples per chunk");
        }
        if (index == 0 || index > descriptions) {
            fault("\"stsc\" entry " + std::to_string(i) + " names description " + std::to_string(index) +
                  " of " + std::to_string(descriptions));
        }
        previous = first;
    }
    if (samples > 0 && chunkEntries == 0) {
        fault("samples but no \"stsc\" entry");
    }
    // The samples fill "mdat" back to back, and each is whole 4-byte-length NAL units.
    std::uint64_t expected = mdat.offset + mdat.headerSize;
    std::vector<std::uint8_t> sample;
    std::uint32_t idrSamples = 0;
    for (std::uint32_t i = 0; i < chunks && i < samples; ++i) {
        const std::uint32_t offset = be32(&(*stco)[8 + 4 * i]);
        const std::uint32_t size = be32(&(*stsz)[12 + 4 * i]);
        if (offset != expected) {
            fault("sample " + std::to_string(i + 1) + " at " + std::to_string(offset) + ", expected " +
                  std::to_string(expected));
        }
        // Continues from where the sample really lies, so one gap is reported once and not again
        // for each later sample.
        expected = std::uint64_t{offset} + size;
        if (expected > mdat.offset + mdat.size) {
            fault("sample " + std::to_string(i + 1) + " runs past \"mdat\"");
            break;
        }
        // The check above has bounded size by the end of "mdat", so a bad table entry cannot ask
        // for a larger buffer than that.
        sample.resize(size);
        if (!readAt(offset, sample.data(), size)) {
            fault("cannot read sample " + std::to_string(i + 1));
            break;
        }
        std::size_t unit = 0;
        bool idr = false;
        while (unit < size) {
            // A unit needs its 4 length bytes and at least one byte of content, which the type
            // test below reads.
            if (size - unit < 5) {
                fault("sample " + std::to_string(i + 1) + " ends inside a NAL length");
                break;
            }
            const std::uint32_t length = be32(&sample[unit]);
            if (length == 0 || length > size - unit - 4) {
                fault("sample " + std::to_string(i + 1) + " has a NAL length of " + std::to_string(length) +
                      " past its end");
                break;
            }
            // The low five bits of the first byte are the H.264 unit type, and 5 is an IDR slice:
            // 0x65 & 0x1F = 5. One such unit marks the whole sample.
            idr = idr || (sample[unit + 4] & 0x1F) == 5;
            unit += 4 + length;
        }
        idrSamples += idr ? 1 : 0;
    }
    // Catches bytes left over behind the last sample; it also reports when the loop above stopped
    // early.
    if (expected != mdat.offset + mdat.size) {
        fault("the samples end at " + std::to_string(expected) + ", \"mdat\" at " +
              std::to_string(mdat.offset + mdat.size));
    }
    const std::uint32_t movieScale = be32(&(*mvhd)[12]);
    const std::uint32_t mediaScale = be32(&(*mdhd)[12]);
    if (movieScale == 0 || mediaScale == 0) {
        fault("a timescale of 0");
    }
    if (be32(&(*mdhd)[16]) != duration) {
        fault("\"mdhd\" duration " + std::to_string(be32(&(*mdhd)[16])) + ", the \"stts\" deltas add up to " +
              std::to_string(duration));
    }
    // Printed even after faults, as long as no early return was taken. The IDR count is shown next
    // to the sync count but not compared with it.
    std::printf("samples=%u sync=%u idr=%u descriptions=%u stts_entries=%u duration=%llu timescale=%u\n",
                samples, syncs, idrSamples, descriptions, timeEntries,
                static_cast<unsigned long long>(duration), mediaScale);
    return _faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mp4check FILE.mp4\n");
        return 2;
    }
    // Opened at the end so that tellg gives the file size; readAt seeks before each read, so the
    // starting position does not matter.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "mp4check: cannot open %s\n", argv[1]);
        return 2;
    }
    const auto size = static_cast<std::uint64_t>(in.tellg());
    Checker checker(in, size);
    return checker.run();
}
