#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/aio/IoBackend.h"

namespace strgio {

// One logged write or sync, numbered from 1 in the order they reached the backend. Writes of
// one writeTogether batch share a batch number (0: a write on its own); they are logged in
// array order but may reach a medium in any.
struct LoggedWrite {
    std::uint64_t sequence = 0;
    bool isSync = false;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t batch = 0;
};

// Passes every transfer to another backend (borrowed; it must outlive this one) and logs
// every write with its bytes and every sync; reads are counted.
class RecordingIo final : public storage::IoBackend {
public:
    explicit RecordingIo(storage::IoBackend& target) : _target(target) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    void writeTogether(std::span<storage::IoTransfer> transfers) override;
    void sync() override;
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

    std::vector<LoggedWrite> log() const;
    // The writes alone, as (offset, length) pairs.
    std::vector<std::pair<std::uint64_t, std::size_t>> writeRanges() const;
    std::uint64_t readCount() const;
    // The writes logged so far, syncs not counted.
    std::uint64_t writeCount() const;
    void clear();

private:
    storage::IoBackend& _target;
    mutable std::mutex _mutex;
    std::vector<LoggedWrite> _log;
    std::uint64_t _sequence = 0;
    std::uint64_t _batches = 0;
    std::uint64_t _reads = 0;
    std::uint64_t _writes = 0;
};

// The base image with the first k logged writes applied in order (syncs change nothing): the
// bytes a crash after write k leaves on the medium.
std::vector<std::uint8_t> replay(std::vector<std::uint8_t> base, const std::vector<LoggedWrite>& log,
                                 std::size_t k);
// Lays one logged write over the image, growing it when the write runs past its end.
void applyLogged(std::vector<std::uint8_t>& image, const LoggedWrite& write);
// The base image with the writes whose indexes (among the writes, syncs not counted) are
// listed applied in that order.
std::vector<std::uint8_t> replaySome(std::vector<std::uint8_t> base, const std::vector<LoggedWrite>& log,
                                     const std::vector<std::size_t>& writes);

}  // namespace strgio
