#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/aio/IoBackend.h"
#include "tools/strgio/MemoryIo.h"

namespace strgio {

// An image read in place and copied at the first write, for opens that mostly only look: a
// copy of a whole disk per open costs more than the open. The image must outlive the backend
// and stay unchanged while it lives. Any thread may use it.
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
    // The bytes as they stand: the written copy moved out, else a copy of the image read in
    // place. The backend is left reading the image in place.
    std::vector<std::uint8_t> release();

private:
    mutable std::mutex _mutex;
    const std::vector<std::uint8_t>& _image;
    std::optional<MemoryIo> _copy;
    std::string _path;
};

}  // namespace strgio
