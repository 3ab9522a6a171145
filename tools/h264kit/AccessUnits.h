#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace h264kit {

// The whole file, or an exception (foundation::SystemException) when it cannot be read.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Splits an Annex B stream into access units (H.264 7.4.1.2.3): after a slice, an access unit
// delimiter, a parameter set, an SEI message, NAL unit types 14 to 18, a mark-parameter unit
// (type 25), or a slice with first_mb_in_slice 0 begins the next unit. Each unit starts at its
// first start code (a 4-byte code with its zero byte). The spans borrow the stream.
std::vector<std::span<const std::uint8_t>> splitAccessUnits(std::span<const std::uint8_t> stream);

// The NAL unit types of an access unit, in order (for tests and tools).
std::vector<std::uint8_t> nalTypes(std::span<const std::uint8_t> accessUnit);

}  // namespace h264kit
