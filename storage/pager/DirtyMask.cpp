#include "storage/pager/DirtyMask.h"

#include <algorithm>
#include <string>

namespace storage {

void DirtyMask::resize(std::size_t bytes) {
    _bytes.assign(bytes, 0);
}

void DirtyMask::clear() {
    std::fill(_bytes.begin(), _bytes.end(), 0);
}

void DirtyMask::set(std::size_t piece) {
    if (piece / 8 < _bytes.size()) {
        _bytes[piece / 8] = static_cast<std::uint8_t>(_bytes[piece / 8] | (1u << (piece % 8)));
    }
}

void DirtyMask::reset(std::size_t piece) {
    if (piece / 8 < _bytes.size()) {
        _bytes[piece / 8] = static_cast<std::uint8_t>(_bytes[piece / 8] & ~(1u << (piece % 8)));
    }
}

bool DirtyMask::test(std::size_t piece) const {
    return piece / 8 < _bytes.size() && (_bytes[piece / 8] & (1u << (piece % 8))) != 0;
}

bool DirtyMask::isClean() const {
    return std::all_of(_bytes.begin(), _bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

bool DirtyMask::isAllSet() const {
    return !_bytes.empty() &&
           std::all_of(_bytes.begin(), _bytes.end(), [](std::uint8_t byte) { return byte == 0xFF; });
}

void DirtyMask::toString(foundation::IFormatable& sink) const {
    std::string text = "0b";
    for (std::size_t i = 0; i < pieceCount(); ++i) {
        text.push_back(test(i) ? '1' : '0');
    }
    sink.format("%s", text.c_str());
}

}  // namespace storage
