#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "watermark/MarkRules.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"

namespace h264mark {

struct MarkerOptions {
    // The mark parameter carried before each access unit; nullopt: no type-25 units, no marks.
    std::optional<int> mark;
    // In picture `picture`, the first grid macroblock at or after (x, y) in raster order whose
    // mark both checks examine gets the wrong sign.
    struct Tamper {
        int picture;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };
    std::vector<Tamper> tampers;
    std::set<int> leftAlone;                      // pictures not marked
    std::set<std::pair<int, int>> droppedSlices;  // (picture, slice)
    // From slice `slice` of picture `picture` on, the parameter is `mark`.
    struct Switch {
        int picture;
        int slice;
        int mark;
    };
    std::vector<Switch> switches;
    bool profile77 = false;   // sequence sets say profile_idc 77
    bool sliceType2 = false;  // I slices say slice_type 2 instead of 7
    bool noSps = false;       // sequence sets left out
};

// Writes marked, tampered and otherwise edited H.264 streams for the tests, and a CSV sidecar
// that tells per picture what was done and which verdicts follow. Reads Annex B from libx264
// (Baseline, or High with CAVLC); writes every NAL unit with a 4-byte start code and, when a mark
// parameter is given, a type-25 unit (nal_ref_idc 3) carrying it before each access unit.
//
// The marking rule satisfies both the validator and the detector: in P slices an inter grid
// macroblock's first luma 4x4 block in decoding order that can carry a mark; any other grid
// macroblock's designated block if it can. The sign flag of that block's first trailing one is set
// to the expected sign (one bit no other syntax depends on) and the RBSP is escaped anew.
//
// Errors (a slice that does not parse, a tamper that finds no block) throw foundation::Exception.
class Marker {
public:
    explicit Marker(MarkerOptions options);

    std::vector<std::uint8_t> markStream(std::span<const std::uint8_t> stream);
    // A single IDR picture of width x height pixels (multiples of 16) made of I_PCM macroblocks.
    std::vector<std::uint8_t> pcmPicture(int width, int height);

    // picture,type,slices,grid,marked,rewritten,tampered,tampered_mb,left_alone,
    // validator_mismatch,detector_mismatch,verdict,detect (tampered_mb: the address of the
    // tampered macroblock or -1; detect: the detector's answer for a picture of slice_type 5 or 7,
    // "-" for others; header edits are not reflected)
    std::string sidecar() const;

private:
    struct Flip {
        std::size_t bit;
        int flag;
    };
    struct DetectorRecord {
        bool inter;
        std::int8_t flag;
    };
    struct PictureRow {
        int picture = 0;
        char type = '-';
        int slices = 0;
        int grid = 0;
        int marked = 0;
        int rewritten = 0;
        int tampered = 0;
        std::int64_t tamperedMb = -1;  // address of the last tampered macroblock
        bool leftAlone = false;
        bool decisive = false;
        bool detectorParsed = true;
        int detectorMismatches = 0;
        int mark = 0;
        int verdict = 0;
    };
    class Listener;

    void handleAccessUnit(std::span<const std::uint8_t> accessUnit, std::vector<std::uint8_t>& out);
    void handleSlice(const watermark::NalUnit& unit, int slice, bool firstInUnit,
                     std::vector<std::uint8_t>& out);
    void finishPicture();
    void appendMarkParameter(std::vector<std::uint8_t>& out, int mark) const;
    void appendUnit(std::vector<std::uint8_t>& out, const watermark::NalUnit& unit) const;
    const MarkerOptions::Tamper* tamperFor(int picture) const;

    MarkerOptions _options;
    int _mark = 0;  // in force
    watermark::ParameterSetStore _sets;
    watermark::SliceDataParser<watermark::RbspReader> _parser;
    watermark::MarkRules _shadow;  // what the validator will see
    std::vector<DetectorRecord> _records;
    int _picture = -1;
    bool _pictureOpen = false;
    PictureRow _row;
    std::vector<PictureRow> _rows;
    std::set<int> _tampersDone;
};

}  // namespace h264mark
