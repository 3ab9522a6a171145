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

}  // namespace strgtool
