#pragma once

#include <cstdint>

namespace app {

// The ELF note that carries the four-part version of each of our executables, written by the
// build (cmake/VersionNote.cmake) and read by getFileVersion. The descriptor is the version's
// four numbers, each little-endian 16-bit: major, minor, build, revision.
namespace version_note {

inline constexpr char kName[] = "Torvo";  // owner name, with its terminating zero in the note
inline constexpr std::uint32_t kType = 1;
inline constexpr std::uint32_t kDescriptorSize = 8;

}  // namespace version_note

}  // namespace app
