#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace h264mark {

// A second picture parameter set for the slices of a stream from one picture on.
struct SecondPictureSet {
    // A field of the set and the value it takes in the copy. Fields coded u(n) and se(v) can be
    // changed: weighted_bipred_idc, pic_init_qp_minus26, pic_init_qs_minus26.
    struct Change {
        std::string field;
        std::int32_t value;
    };
    int fromPicture = 0;
    std::vector<Change> changes;
};

// Rewrites an Annex B stream (CAVLC slices) so that from picture `fromPicture` on (pictures
// counted from 0 in decoding order) every slice names picture parameter set 1, a copy of the
// set 0 in force with the changes made. The copy is written before the first slice of each of
// those access units; the slices are written anew with the new pic_parameter_set_id and the
// rest of their bits unchanged. With changes a decoder ignores for these slices, the pictures
// decode exactly as before. Throws foundation::Exception when a set or slice does not parse.
std::vector<std::uint8_t> pointSlicesAtSecondSet(std::span<const std::uint8_t> stream,
                                                 const SecondPictureSet& second);

}  // namespace h264mark
