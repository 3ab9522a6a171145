#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace strgtool {

// The extension area a recorder sends behind every video frame's coded data, as a storage
// keeps it: the camera's title when one is given, then the codec codes of the recorder that
// coded the plain H.264 the tools record ("T.I." "816x", the simulated recorders' own). Players
// pick their decoder by those codes; a frame without them is taken for a HiSilicon frame with
// a slice table in front of its data.
std::vector<std::uint8_t> recordedVideoExtension(std::string_view title = {});

// The extension area behind every audio frame of the same recorder: its voice codec codes
// ("T.I." "816x" "apcm"). Without them a player takes the frame for HiSilicon audio and
// decodes its bytes as that chip's ADPCM.
std::vector<std::uint8_t> recordedAudioExtension();

}  // namespace strgtool
