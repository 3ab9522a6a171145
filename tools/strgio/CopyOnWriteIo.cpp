/*
 * Serves reads and writes over a vector it does not modify, keeping changed data as whole blocks
 * in a map. A read takes each block from the map when it is there and from the vector otherwise,
 * while a write first fills a new block from the vector and then lays its bytes over it. The mutex
 * guards the map and _size together; bytesLocked relies on its caller to hold it.
 */
#include "tools/strgio/CopyOnWriteIo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tools/strgio/MemoryIo.h"

namespace strgio {

CopyOnWriteIo::CopyOnWriteIo(const std::vector<std::uint8_t>& image, std::string path)
    : _image(image), _size(image.size()), _path(std::move(path)) {}

std::size_t CopyOnWriteIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::lock_guard lock(_mutex);
    // Besides answering 0 at the end, this keeps the unsigned subtraction below from wrapping.
    if (offset >= _size) {
        return 0;
    }
    const std::size_t n = std::min<std::uint64_t>(into.size(), _size - offset);
    for (std::size_t done = 0; done < n;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t block = at / kBlockSize;
        const std::uint64_t within = at % kBlockSize;
        // Each pass stays within one block: 100 bytes at offset 4090 are read as 6 from block 0
        // and 94 from block 1.
        const std::size_t length = std::min<std::uint64_t>(n - done, kBlockSize - within);
        const std::span<std::uint8_t> part = into.subspan(done, length);
        if (const auto found = _written.find(block); found != _written.end()) {
            std::memcpy(part.data(), found->second.data() + within, length);
        } else {
            const std::size_t fromImage = readImage(_image, at, part);
            // Bytes past the image's end but below _size come from growth by a later write, and
            // read as zeros.
            std::fill(part.begin() + static_cast<std::ptrdiff_t>(fromImage), part.end(), 0);
        }
        done += length;
    }
    return n;
}

std::size_t CopyOnWriteIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::lock_guard lock(_mutex);
    for (std::size_t done = 0; done < from.size();) {
        const std::uint64_t at = offset + done;
        const std::uint64_t block = at / kBlockSize;
        const std::uint64_t within = at % kBlockSize;
        const std::size_t length = std::min<std::uint64_t>(from.size() - done, kBlockSize - within);
        // An existing block is kept with its earlier writes. A new one must be loaded from the
        // image first, or the bytes around this write would read back as zeros.
        auto [found, added] = _written.try_emplace(block);
        if (added) {
            found->second.assign(kBlockSize, 0);
            readImage(_image, block * kBlockSize, found->second);
        }
        std::memcpy(found->second.data() + within, from.data() + done, length);
        done += length;
    }
    _size = std::max<std::uint64_t>(_size, offset + from.size());
    return from.size();
}

std::uint64_t CopyOnWriteIo::size() {
    std::lock_guard lock(_mutex);
    return _size;
}

bool CopyOnWriteIo::changed() {
    std::lock_guard lock(_mutex);
    // Once the sizes match, every stored block starts inside the image, which the comparison below
    // needs.
    if (_size != _image.size()) {
        return true;
    }
    return std::any_of(_written.begin(), _written.end(), [this](const auto& entry) {
        const std::uint64_t start = entry.first * kBlockSize;
        // The last block is clipped: with 5000 bytes, block 1 starts at 4096 and 904 bytes are
        // compared. Rewriting identical bytes does not count as a change.
        const std::size_t length = std::min<std::uint64_t>(kBlockSize, _size - start);
        return !std::equal(entry.second.begin(), entry.second.begin() + static_cast<std::ptrdiff_t>(length),
                           _image.begin() + static_cast<std::ptrdiff_t>(start));
    });
}

// Call with _mutex held. It does not lock by itself because std::mutex is not recursive and
// release already holds it.
std::vector<std::uint8_t> CopyOnWriteIo::bytesLocked() const {
    std::vector<std::uint8_t> bytes(_image);
    bytes.resize(_size, 0);
    for (const auto& [block, content] : _written) {
        const std::uint64_t start = block * kBlockSize;
        const std::size_t length = std::min<std::uint64_t>(kBlockSize, _size - start);
        std::copy_n(content.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return bytes;
}

std::vector<std::uint8_t> CopyOnWriteIo::image() const {
    std::lock_guard lock(_mutex);
    return bytesLocked();
}

std::vector<std::uint8_t> CopyOnWriteIo::release() {
    std::lock_guard lock(_mutex);
    // The copy must be taken before the map and size are reset, since it is built from both.
    std::vector<std::uint8_t> bytes = bytesLocked();
    _written.clear();
    _size = _image.size();
    return bytes;
}

}  // namespace strgio
