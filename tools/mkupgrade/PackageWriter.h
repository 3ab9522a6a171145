#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/common/UpgradeDefaults.h"

// Writes firmware upgrade packages for tests, the benchmark and the demo: the package header
// (network/protocol/setup/UpgradePackage.h) with the code, then the contents.
namespace mkupgrade {

// The contents: a file's bytes, or deterministic bytes that fill the package to a whole size.
struct PackageSpec {
    std::string code{tools::kDefaultPackageCode};
    std::optional<std::string> contentsFile;
    std::optional<std::uint64_t> size;  // the whole package's size, header included (>= 16)

    // A whole package of size bytes of generated contents.
    static PackageSpec sized(std::uint64_t size, std::string code = std::string(tools::kDefaultPackageCode)) {
        PackageSpec spec;
        spec.code = std::move(code);
        spec.size = size;
        return spec;
    }
};

// Writes the package; foundation::Exception when the code is longer than 11 bytes or the size
// smaller than the header, SystemException when a file cannot be read or written.
void writePackage(const std::string& path, const PackageSpec& spec);

// The byte at an offset of the generated contents (what --size writes after the header).
std::uint8_t contentByte(std::uint64_t offset);

}  // namespace mkupgrade
