#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "control/automation/Ref.h"

namespace velmora {

// An encoded picture handed to the host: immutable bytes of exactly the encoded length, which
// the host may keep as long as it likes; a later encoding never touches them.
class ImageStream final : public RefCounted {
public:
    explicit ImageStream(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}

    std::span<const std::uint8_t> bytes() const { return _bytes; }
    std::size_t size() const { return _bytes.size(); }

private:
    const std::vector<std::uint8_t> _bytes;
};

}  // namespace velmora
