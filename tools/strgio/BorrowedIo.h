#pragma once

#include <string>

#include "storage/aio/IoBackend.h"

namespace strgio {

// Passes every call to a backend it does not own, so that a storage that owns its handles can
// be served one image through several of them.
class BorrowedIo final : public storage::IoBackend {
public:
    explicit BorrowedIo(storage::IoBackend& target) : _target(target) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        return _target.write(offset, from);
    }
    void writeTogether(std::span<storage::IoTransfer> transfers) override {
        _target.writeTogether(transfers);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    storage::IoBackend& _target;
};

}  // namespace strgio
