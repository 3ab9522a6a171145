// h264trace: prints what our H.264 parser reads from an Annex B file, in forms that FFmpeg's own
// tools print too, so that tests can hold one against the other.
//
//   h264trace [--headers] [--macroblocks] [--slice-ends] FILE     (no option: all three)
//
// --headers      each sequence parameter set (up to vui_parameters_present_flag), picture
//                parameter set and slice header: a title line as the trace_headers bitstream
//                filter prints it, then one line per field, "OFFSET NAME BITS = VALUE", the
//                offset counted in bits from the NAL unit header byte with the
//                emulation-prevention bytes removed.
// --macroblocks  per picture "New frame, type: X" and its macroblock map in the letters of
//                ffmpeg -debug mb_type (i, I, P for I_PCM, S, > with -, |, + for 16x8, 8x16 and
//                8x8; ? for a macroblock the parser did not reach).
// --slice-ends   per slice how its data ended: "complete" on its rbsp_stop_one_bit, "error",
//                or "unparsed" for slice kinds the parser does not read.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "tools/h264kit/AccessUnits.h"
#include "watermark/HeaderParser.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"

namespace {

using namespace watermark;

// Walks a stream one access unit at a time, hands its units to the parser and prints what comes
// back. One parameter set store serves the whole stream, since slices name sets that arrived
// earlier. Header fields are printed while they are parsed, through FieldPrinter, whose begin()
// must see a unit before field() is called for it. Macroblocks go to MapListener, which writes
// them into the cells of the current picture; that map is printed after the last unit of the
// access unit, so the slice lines of a picture come before its map.
class FieldPrinter final : public IFieldSink {
public:
    // Keeps a view of the payload, from which field() reads the bits back, so the unit has to stay
    // alive until its parse is over. The header byte lies outside that payload, hence its three
    // fields are taken from raw[0]: 0x67 (binary 01100111) gives 0, 3 and 7.
    void begin(const NalUnit& unit, const char* title) {
        _rbsp = unit.rbsp;
        std::printf("%s\n", title);
        const std::uint8_t header = unit.raw[0];
        line("forbidden_zero_bit", 0, bitsOf(header >> 7, 1), header >> 7);
        line("nal_ref_idc", 1, bitsOf((header >> 5) & 3, 2), (header >> 5) & 3);
        line("nal_unit_type", 3, bitsOf(header & 31, 5), header & 31);
    }
    void field(const FieldName& name, std::size_t bitOffset, std::size_t bitCount,
               std::int64_t value) override {
        std::string text = name.base;
        // A negative index means the name has none, so a field prints as base, base[1] or
        // base[1][0].
        if (name.first >= 0) {
            text += "[" + std::to_string(name.first) + "]";
        }
        if (name.second >= 0) {
            text += "[" + std::to_string(name.second) + "]";
        }
        std::string bits;
        for (std::size_t i = 0; i < bitCount; ++i) {
            const std::size_t at = bitOffset + i;
            // Bits count from the top of each byte: bit 10 is in byte 1, shifted down by 7 - 2 =
            // 5. A position past the end of the payload prints as 0 and is not read.
            const bool bit = at / 8 < _rbsp.size() && ((_rbsp[at / 8] >> (7 - at % 8)) & 1) != 0;
            bits += bit ? '1' : '0';
        }
        // The 8 bits added are the header byte: payload bit 0 prints at offset 8, after the header
        // fields at 0, 1 and 3.
        line(text.c_str(), bitOffset + 8, bits, value);
    }

private:
    // Most significant bit first with leading zeros kept: 7 in 5 bits gives 00111.
    static std::string bitsOf(unsigned value, int count) {
        std::string bits;
        for (int i = count - 1; i >= 0; --i) {
            bits += ((value >> i) & 1) != 0 ? '1' : '0';
        }
        return bits;
    }
    static void line(const char* name, std::size_t offset, const std::string& bits, std::int64_t value) {
        std::printf("%-12zu%s %s = %lld\n", offset, name, bits.c_str(), static_cast<long long>(value));
    }

    std::span<const std::uint8_t> _rbsp;
};

// Has no base class: the slice data parser takes it as an argument of parse(). Each cell is three
// characters wide, padded with blanks, so that the columns of the printed map line up.
class MapListener {
public:
    explicit MapListener(std::vector<std::string>& cells) : _cells(cells) {}

    void onMacroblock(const MacroblockEvent& event) {
        std::string cell = "?  ";
        switch (event.kind) {
            case MacroblockKind::IntraNxN:
                cell = "i  ";
                break;
            case MacroblockKind::Intra16x16:
                cell = "I  ";
                break;
            case MacroblockKind::IntraPcm:
                cell = "P  ";
                break;
            case MacroblockKind::Inter:
                cell = ">";
                // The second character tells the partition; a partition other than these three
                // leaves it blank.
                cell += event.partition == Partition::P16x8   ? '-'
                        : event.partition == Partition::P8x16 ? '|'
                        : event.partition == Partition::P8x8  ? '+'
                                                              : ' ';
                cell += ' ';
                break;
        }
        // The address counts over the whole picture, so all its slices fill one map. It is not
        // checked here: the vector must already hold a cell for each macroblock of the picture.
        _cells[event.address] = cell;
    }
    void onSkip(std::uint32_t address, std::uint32_t, std::uint32_t) { _cells[address] = "S  "; }
    void onUncodedQuadrant(int) {}
    void onResidualBlock(const ResidualBlockEvent&) {}
    bool stopRequested() const { return false; }

private:
    std::vector<std::string>& _cells;
};

struct Options {
    bool headers = false;
    bool macroblocks = false;
    bool sliceEnds = false;
};

void trace(const std::vector<std::uint8_t>& stream, const Options& options) {
    ParameterSetStore sets;
    SliceDataParser<RbspReader> parser;
    FieldPrinter printer;
    // Without --headers the sink is null and the sets and slice headers are still parsed, because
    // the slice data needs them.
    IFieldSink* sink = options.headers ? &printer : nullptr;
    // Starts at -1 because the first slice of an access unit raises it: the first picture is 0,
    // and access units without a slice are not counted.
    int picture = -1;
    for (const auto accessUnit : h264kit::splitAccessUnits(stream)) {
        NalUnitSplitter splitter;
        std::vector<std::string> cells;
        std::uint32_t width = 0;
        char type = '?';
        int slice = 0;
        splitter.split(accessUnit, [&](const NalUnit& unit) {
            switch (unit.header.type) {
                case kNalSequenceParameterSet:
                    if (sink != nullptr) {
                        printer.begin(unit, "Sequence Parameter Set");
                    }
                    sets.storeSequenceSet(unit, sink);
                    break;
                case kNalPictureParameterSet:
                    if (sink != nullptr) {
                        printer.begin(unit, "Picture Parameter Set");
                    }
                    sets.storePictureSet(unit, sink);
                    break;
                case kNalSlice:
                case kNalIdrSlice: {
                    if (slice == 0) {
                        ++picture;
                    }
                    // Has to come before the parse: field() looks its bits up in the unit that
                    // begin() was given last.
                    if (sink != nullptr) {
                        printer.begin(unit, "Slice Header");
                    }
                    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
                    SliceHeader header;
                    // A slice whose header fails still takes its number, so the slices after it
                    // keep their place in the count. The break leaves only the switch; the
                    // remaining units of the access unit are read as usual.
                    if (!parseSliceHeader(reader, unit.header, sets, header, sink)) {
                        if (options.sliceEnds) {
                            std::printf("slice %d.%d header=error\n", picture, slice);
                        }
                        ++slice;
                        break;
                    }
                    // The first slice header that parses sets the size of the map and the type
                    // letter for the whole picture, whatever kinds follow. Cells start as unknown,
                    // and those the parser does not reach stay so.
                    if (cells.empty()) {
                        width = header.sps->widthInMbs;
                        cells.assign(header.picSizeInMbs(), "?  ");
                        type = sliceKindLetter(header.kind);
                    }
                    const char* end = "unparsed";
                    std::uint32_t macroblocks = 0;
                    // The size comparison keeps the writes of MapListener inside the map: a later
                    // slice may name a set with another picture size. A slice that fails one of
                    // these tests is reported as "unparsed" with 0 macroblocks.
                    if ((header.kind == SliceKind::I || header.kind == SliceKind::P) &&
                        SliceDataParser<RbspReader>::supports(header) &&
                        header.picSizeInMbs() == cells.size()) {
                        MapListener listener(cells);
                        const SliceDataResult result = parser.parse(reader, header, listener);
                        end = result.status == SliceDataStatus::Complete ? "complete" : "error";
                        macroblocks = result.macroblocks;
                    }
                    // Both positions get the 8 bits of the header byte, to match the offsets of
                    // the header lines. For an unparsed slice the position is where its header
                    // ended.
                    if (options.sliceEnds) {
                        std::printf(
                            "slice %d.%d first_mb=%u macroblocks=%u end=%s position=%zu stop_bit=%zu\n",
                            picture, slice, header.firstMbInSlice, macroblocks, end, reader.position() + 8,
                            unit.rbspBits + 8);
                    }
                    ++slice;
                    break;
                }
                default:
                    break;
            }
        });
        if (options.macroblocks && !cells.empty()) {
            std::printf("New frame, type: %c\n", type);
            // Rows follow from the width: 99 cells at a width of 11 give 9 lines.
            for (std::size_t row = 0; row * width < cells.size(); ++row) {
                std::string line;
                for (std::uint32_t column = 0; column < width; ++column) {
                    line += cells[row * width + column];
                }
                std::printf("%s\n", line.c_str());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--headers") {
            options.headers = true;
        } else if (argument == "--macroblocks") {
            options.macroblocks = true;
        } else if (argument == "--slice-ends") {
            // A file name is accepted once. A second one, like an unknown option, falls through to
            // the usage message and exit status 2.
            options.sliceEnds = true;
        } else if (path == nullptr && !argument.starts_with("--")) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: h264trace [--headers] [--macroblocks] [--slice-ends] FILE\n");
            return 2;
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: h264trace [--headers] [--macroblocks] [--slice-ends] FILE\n");
        return 2;
    }
    if (!options.headers && !options.macroblocks && !options.sliceEnds) {
        options = Options{true, true, true};
    }
    try {
        // The bytes read are a temporary that lives until trace() returns, long enough for the
        // views into it.
        trace(h264kit::readFile(path), options);
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "h264trace: %s: %s\n", path, error.getMessage());
        return 1;
    }
    return 0;
}
