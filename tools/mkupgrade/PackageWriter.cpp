/*
 * Builds a package on disk: a header made from the spec's code, then a copied file or generated
 * bytes. The code and size are checked before an existing output is removed, so a rejected spec
 * leaves the old file in place. When a contents file is set it takes precedence and the size is
 * not used to fill.
 */
#include "tools/mkupgrade/PackageWriter.h"

#include <algorithm>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "network/protocol/setup/UpgradePackage.h"

namespace mkupgrade {

// The cast keeps the low 8 bits: offsets 0, 1 and 2 give 17, 148 and 23 (279 - 256). The shift
// adds one for every 512 bytes, so offset 512 gives 18; without it the pattern would repeat every
// 256 bytes.
std::uint8_t contentByte(std::uint64_t offset) {
    return static_cast<std::uint8_t>(offset * 131 + (offset >> 9) + 17);
}

void writePackage(const std::string& path, const PackageSpec& spec) {
    const auto header = network::upgrade::makeHeader(spec.code);
    if (!header) {
        throw foundation::Exception("the package code is longer than 11 bytes");
    }
    if (spec.size && *spec.size < network::upgrade::kHeaderSize) {
        throw foundation::Exception("a package is at least its 16-byte header");
    }
    if (foundation::File::exists(path.c_str()) && !foundation::File::remove(path.c_str())) {
        throw foundation::Exception("cannot replace " + path);
    }
    foundation::File out(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
    out.write(header->data(), header->size());
    std::vector<std::uint8_t> block(1 << 16);
    if (spec.contentsFile) {
        foundation::File in(spec.contentsFile->c_str(), foundation::File::kRead);
        while (const std::size_t read = in.read(block.data(), block.size())) {
            out.write(block.data(), read);
        }
        return;
    }
    // With neither file nor size this is 0 and the header stands alone. A size of 70000 leaves
    // 69984 bytes, written as blocks of 65536 and 4448.
    const std::uint64_t contents =
        spec.size.value_or(network::upgrade::kHeaderSize) - network::upgrade::kHeaderSize;
    for (std::uint64_t at = 0; at < contents;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), contents - at));
        for (std::size_t i = 0; i < length; ++i) {
            block[i] = contentByte(at + i);
        }
        out.write(block.data(), length);
        at += length;
    }
}

}  // namespace mkupgrade
