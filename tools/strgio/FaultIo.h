#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "storage/aio/IoBackend.h"

namespace strgio {

// Passes transfers to another backend (borrowed) and injects failures: write k (counted from 1)
// fails with EIO or is answered short (half its bytes); reads that touch a byte range fail with
// EIO, or are answered short (half their bytes, as where the data ends); the next transfer
// fails once with EINTR; every write after write k is dropped while
// reported done (a crash or lost cache). Failures are thrown as foundation::SystemException, as
// a real backend does.
class FaultIo final : public storage::IoBackend {
public:
    explicit FaultIo(storage::IoBackend& target) : _target(target) {}

    void failWrite(std::uint64_t k);
    void shortWrite(std::uint64_t k);
    // times 0: every read of the range fails; else only the next times reads of it.
    void failReads(std::uint64_t offset, std::uint64_t length, std::uint64_t times = 0);
    void shortReads(std::uint64_t offset, std::uint64_t length);
    void interruptOnce();
    void dropWritesAfter(std::uint64_t k);

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

    // Writes seen so far, dropped and failed ones included.
    std::uint64_t writeCount() const;

private:
    storage::IoBackend& _target;
    mutable std::mutex _mutex;
    std::uint64_t _writes = 0;
    std::optional<std::uint64_t> _failWrite;
    std::optional<std::uint64_t> _shortWrite;
    std::optional<std::uint64_t> _dropAfter;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> _failReads;
    std::uint64_t _failReadsLeft = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> _shortReads;
    bool _interrupt = false;
};

}  // namespace strgio
