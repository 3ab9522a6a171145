#include "tools/strgio/CopyOnWriteIo.h"

#include <utility>

namespace strgio {

CopyOnWriteIo::CopyOnWriteIo(const std::vector<std::uint8_t>& image, std::string path)
    : _image(image), _path(std::move(path)) {}

std::size_t CopyOnWriteIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::lock_guard lock(_mutex);
    if (_copy) {
        return _copy->read(offset, into);
    }
    return readImage(_image, offset, into);
}

std::size_t CopyOnWriteIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::lock_guard lock(_mutex);
    if (!_copy) {
        _copy.emplace(_image);
    }
    return _copy->write(offset, from);
}

std::uint64_t CopyOnWriteIo::size() {
    std::lock_guard lock(_mutex);
    return _copy ? _copy->size() : _image.size();
}

bool CopyOnWriteIo::changed() {
    std::lock_guard lock(_mutex);
    if (!_copy) {
        return false;
    }
    std::vector<std::uint8_t> bytes = _copy->release();
    const bool differs = bytes != _image;
    _copy->setImage(std::move(bytes));
    return differs;
}

std::vector<std::uint8_t> CopyOnWriteIo::image() const {
    std::lock_guard lock(_mutex);
    return _copy ? _copy->image() : _image;
}

std::vector<std::uint8_t> CopyOnWriteIo::release() {
    std::lock_guard lock(_mutex);
    if (!_copy) {
        return _image;
    }
    std::vector<std::uint8_t> bytes = _copy->release();
    _copy.reset();
    return bytes;
}

}  // namespace strgio
