/*
 * The image is one byte vector, and each access to it holds the mutex for the whole copy. That
 * matters because a growing write may move the vector's buffer while another thread would be
 * reading it. The copying itself sits in readImage, which takes no lock and works on any span of
 * bytes.
 */
#include "tools/strgio/MemoryIo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace strgio {

MemoryIo::MemoryIo(std::vector<std::uint8_t> image, std::size_t alignment, std::string path)
    : _image(std::move(image)), _alignment(alignment), _path(std::move(path)) {}

std::size_t readImage(std::span<const std::uint8_t> image, std::uint64_t offset,
                      std::span<std::uint8_t> into) {
    // This also keeps the subtraction below from wrapping. For 100 bytes, a read of 20 at 90
    // answers 10.
    if (offset >= image.size()) {
        return 0;
    }
    const std::size_t n = std::min<std::uint64_t>(into.size(), image.size() - offset);
    std::memcpy(into.data(), image.data() + offset, n);
    return n;
}

std::size_t MemoryIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::lock_guard lock(_mutex);
    return readImage(_image, offset, into);
}

std::size_t MemoryIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::lock_guard lock(_mutex);
    if (offset + from.size() > _image.size()) {
        _image.resize(offset + from.size(), 0);
    }
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!from.empty()) {
        std::memcpy(_image.data() + offset, from.data(), from.size());
    }
    return from.size();
}

std::uint64_t MemoryIo::size() {
    std::lock_guard lock(_mutex);
    return _image.size();
}

std::vector<std::uint8_t> MemoryIo::image() const {
    std::lock_guard lock(_mutex);
    return _image;
}

std::vector<std::uint8_t> MemoryIo::release() {
    std::lock_guard lock(_mutex);
    return std::exchange(_image, {});
}

void MemoryIo::setImage(std::vector<std::uint8_t> image) {
    std::lock_guard lock(_mutex);
    _image = std::move(image);
}

}  // namespace strgio
