/*
 * Copies a stream so that, from a chosen picture on, its slices name picture parameter set 1
 * instead of 0. Each set 0 that passes is also turned into a set 1 with the requested changes and
 * held in secondSet; it goes out ahead of the first slice of each access unit to be repointed.
 * Edits work through FieldRecorder, which notes where the parser found each field, and rewritten,
 * which copies the bits around the replaced ones. A picture set or slice that does not parse
 * throws.
 */
#include "tools/h264mark/SecondPictureSet.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "foundation/Exception.h"
#include "tools/h264kit/AccessUnits.h"
#include "tools/h264kit/BitWriter.h"
#include "watermark/HeaderParser.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"

namespace h264mark {
namespace {

using namespace watermark;

struct FieldAt {
    std::string name;
    std::size_t offset;
    std::size_t bits;
};

// Collects the fields a parser reports, in order, with their bit positions in the RBSP. find
// answers the first of that name and throws when there is none, so a caller cannot edit a field
// the header does not have.
class FieldRecorder final : public IFieldSink {
public:
    void field(const FieldName& name, std::size_t bitOffset, std::size_t bitCount, std::int64_t) override {
        _fields.push_back({name.base, bitOffset, bitCount});
    }
    const FieldAt& find(const std::string& name) const {
        const auto at = std::find_if(_fields.begin(), _fields.end(),
                                     [&](const FieldAt& field) { return field.name == name; });
        if (at == _fields.end()) {
            throw foundation::Exception("SecondPictureSet: no field " + name);
        }
        return *at;
    }

private:
    std::vector<FieldAt> _fields;
};

// One field replaced by its new coding.
struct Replacement {
    FieldAt field;
    std::optional<std::uint32_t> ue;
    std::optional<std::int32_t> se;
    // Written with the width the old field had, whereas ue and se may change the length. rewritten
    // tests ue, then se, and takes this when both are empty, so one of the three must be set.
    std::optional<std::uint32_t> fixed;
};

// The RBSP of `unit` with the replacements (in bit order) made, the stop bit written anew.
std::vector<std::uint8_t> rewritten(const NalUnit& unit, std::vector<Replacement> replacements) {
    // The copy runs forward through the source, so offsets must rise; otherwise the distance
    // computed below would wrap around.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.field.offset < b.field.offset; });
    h264kit::BitWriter writer;
    std::size_t at = 0;
    for (const Replacement& replacement : replacements) {
        writer.copyBits(unit.rbsp, at, replacement.field.offset - at);
        if (replacement.ue) {
            writer.ue(*replacement.ue);
        } else if (replacement.se) {
            writer.se(*replacement.se);
        } else {
            writer.bits(*replacement.fixed, static_cast<int>(replacement.field.bits));
        }
        at = replacement.field.offset + replacement.field.bits;
    }
    // rbspBits ends before the stop bit, which trailingBits writes again at its new place.
    writer.copyBits(unit.rbsp, at, unit.rbspBits - at);
    writer.trailingBits();
    return writer.bytes();
}

Replacement change(const FieldRecorder& fields, const SecondPictureSet::Change& change) {
    Replacement replacement{fields.find(change.field), {}, {}, {}};
    if (change.field == "weighted_bipred_idc") {
        // A two-bit field, so just the low two bits of the value are kept.
        replacement.fixed = static_cast<std::uint32_t>(change.value) & 3;
    } else if (change.field == "pic_init_qp_minus26" || change.field == "pic_init_qs_minus26") {
        replacement.se = change.value;
    } else {
        throw foundation::Exception("SecondPictureSet: " + change.field + " cannot be changed");
    }
    return replacement;
}

}  // namespace

std::vector<std::uint8_t> pointSlicesAtSecondSet(std::span<const std::uint8_t> stream,
                                                 const SecondPictureSet& second) {
    std::vector<std::uint8_t> out;
    out.reserve(stream.size() + stream.size() / 8);
    ParameterSetStore sets;
    std::vector<std::uint8_t> secondSet;  // the RBSP of set 1, made from the last set 0
    std::uint8_t secondSetHeader = 0x68;
    // Becomes 0 at the first access unit with a slice, so parameter sets in units ahead of it
    // belong to no picture.
    int picture = -1;
    // Writes a unit as it came, escapes included; units that are edited go through appendNalUnit
    // instead.
    auto append = [&](const NalUnit& unit) {
        std::size_t length = unit.raw.size();
        while (length > 1 && unit.raw[length - 1] == 0) {
            --length;  // the zero byte of the next 4-byte start code
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.raw.begin(), unit.raw.begin() + static_cast<std::ptrdiff_t>(length));
    };
    for (const auto accessUnit : h264kit::splitAccessUnits(stream)) {
        const std::vector<std::uint8_t> types = h264kit::nalTypes(accessUnit);
        if (std::any_of(types.begin(), types.end(),
                        [](std::uint8_t type) { return type == 1 || type == 5; })) {
            ++picture;
        }
        const bool repoint = picture >= second.fromPicture;
        bool setWritten = false;
        NalUnitSplitter splitter;
        splitter.split(accessUnit, [&](const NalUnit& unit) {
            switch (unit.header.type) {
                case kNalSequenceParameterSet:
                    sets.storeSequenceSet(unit);
                    append(unit);
                    break;
                case kNalPictureParameterSet: {
                    FieldRecorder fields;
                    if (!sets.storePictureSet(unit, &fields)) {
                        throw foundation::Exception(
                            "SecondPictureSet: a picture parameter set does not parse");
                    }
                    append(unit);
                    // Id 0 is the one Exp-Golomb code of a single bit, so a length of 1 says that
                    // this unit is set 0. Other sets pass through without a second version.
                    if (sets.pictureSet(0) != nullptr && fields.find("pic_parameter_set_id").bits == 1) {
                        std::vector<Replacement> replacements{
                            {fields.find("pic_parameter_set_id"), 1, {}, {}}};
                        for (const auto& each : second.changes) {
                            replacements.push_back(change(fields, each));
                        }
                        secondSet = rewritten(unit, replacements);
                        secondSetHeader = unit.raw[0];
                    }
                    break;
                }
                case kNalSlice:
                case kNalIdrSlice: {
                    if (!repoint) {
                        append(unit);
                        break;
                    }
                    if (secondSet.empty()) {
                        throw foundation::Exception(
                            "SecondPictureSet: a slice before picture parameter set 0");
                    }
                    // setWritten starts false in each access unit, so each one repointed brings
                    // its own set 1.
                    if (!setWritten) {
                        h264kit::appendNalUnit(out, secondSetHeader, secondSet);
                        setWritten = true;
                    }
                    RbspReader reader(unit.rbsp.data(), unit.rbspBits);
                    FieldRecorder fields;
                    SliceHeader header;
                    // Slices naming another set are refused, because set 1 was derived from set 0.
                    if (!parseSliceHeader(reader, unit.header, sets, header, &fields) || header.ppsId != 0) {
                        throw foundation::Exception(
                            "SecondPictureSet: a slice does not parse or names another set");
                    }
                    // Id 0 is coded 1 and id 1 is coded 010, so the slice grows by two bits and
                    // everything after the field shifts.
                    h264kit::appendNalUnit(
                        out, unit.raw[0],
                        rewritten(unit, {{fields.find("pic_parameter_set_id"), 1, {}, {}}}));
                    break;
                }
                default:
                    append(unit);
                    break;
            }
        });
    }
    return out;
}

}  // namespace h264mark
