#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "storage/aio/IoBackend.h"

namespace strgio {

// Copies the bytes of image from offset into into, as far as the image goes; answers how many.
std::size_t readImage(std::span<const std::uint8_t> image, std::uint64_t offset,
                      std::span<std::uint8_t> into);

// A storage image in memory. Reads past the end answer fewer bytes; writes past it grow the
// image (zero-filled between). Any thread may use it.
class MemoryIo final : public storage::IoBackend {
public:
    explicit MemoryIo(std::vector<std::uint8_t> image = {}, std::size_t alignment = 1,
                      std::string path = "memory");

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    void sync() override {}
    std::uint64_t size() override;
    std::size_t alignment() const override { return _alignment; }
    const std::string& path() const override { return _path; }

    // A copy of the image as it stands.
    std::vector<std::uint8_t> image() const;
    // The image itself, moved out; the MemoryIo is left empty.
    std::vector<std::uint8_t> release();
    void setImage(std::vector<std::uint8_t> image);

private:
    mutable std::mutex _mutex;
    std::vector<std::uint8_t> _image;
    std::size_t _alignment;
    std::string _path;
};

}  // namespace strgio
