#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "storage/aio/IoBackend.h"

namespace strgio {

// An image read in place, the blocks written kept beside it, for opens that mostly only look or
// write a few pages: a copy of a whole disk per open costs more than the open. The image must
// outlive the backend and stay unchanged while it lives. Any thread may use it.
class CopyOnWriteIo final : public storage::IoBackend {
public:
    explicit CopyOnWriteIo(const std::vector<std::uint8_t>& image, std::string path = "memory");

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    void sync() override {}
    std::uint64_t size() override;
    std::size_t alignment() const override { return 1; }
    const std::string& path() const override { return _path; }

    // Whether the bytes now differ from the image read in place.
    bool changed();
    // A copy of the bytes as they stand.
    std::vector<std::uint8_t> image() const;
    // The bytes as they stand. The backend is left reading the image in place, its writes dropped.
    std::vector<std::uint8_t> release();

private:
    // Small enough that a page header's write copies little, large enough that a page's write
    // touches few blocks.
    static constexpr std::uint64_t kBlockSize = 4096;

    std::vector<std::uint8_t> bytesLocked() const;

    mutable std::mutex _mutex;
    const std::vector<std::uint8_t>& _image;
    // Each written block whole, by its index; blocks past the image's end start as zeros.
    std::map<std::uint64_t, std::vector<std::uint8_t>> _written;
    std::uint64_t _size;
    std::string _path;
};

}  // namespace strgio
