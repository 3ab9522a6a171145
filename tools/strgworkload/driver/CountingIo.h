#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/aio/IoBackend.h"

namespace strgworkload {

// The number of writes and syncs a storage has issued, numbered as strgio::RecordingIo numbers
// its log (each write, each transfer of a batch and each sync counts one, from 1): when the
// RecordingIo under a storage starts empty, write index k here is log entry k there.
class WriteCounter {
public:
    std::uint64_t index() const { return _index.load(std::memory_order_relaxed); }
    // The syncs among them.
    std::uint64_t syncs() const { return _syncs.load(std::memory_order_relaxed); }
    void add(std::uint64_t count) { _index.fetch_add(count, std::memory_order_relaxed); }
    void addSync() {
        _syncs.fetch_add(1, std::memory_order_relaxed);
        add(1);
    }

private:
    std::atomic<std::uint64_t> _index{0};
    std::atomic<std::uint64_t> _syncs{0};
};

// Passes every transfer to a backend, borrowed or owned, and counts its writes and syncs.
class CountingIo final : public storage::IoBackend {
public:
    CountingIo(storage::IoBackend& target, WriteCounter& counter) : _target(target), _counter(counter) {}
    CountingIo(std::unique_ptr<storage::IoBackend> owned, WriteCounter& counter)
        : _owned(std::move(owned)), _target(*_owned), _counter(counter) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        _counter.add(1);
        return _target.write(offset, from);
    }
    void writeTogether(std::span<storage::IoTransfer> transfers) override {
        _counter.add(transfers.size());
        _target.writeTogether(transfers);
    }
    void sync() override {
        _counter.addSync();
        _target.sync();
    }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    std::unique_ptr<storage::IoBackend> _owned;
    storage::IoBackend& _target;
    WriteCounter& _counter;
};

}  // namespace strgworkload
