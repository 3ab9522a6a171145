#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace foundation {
class File;
}

namespace velmora::mp4 {

// Where an Mp4Output's bytes go: positional writes, a writeback hint and a data sync. The file
// is one of these so that tests can refuse a write or a sync where they choose.
//
// Failures throw foundation::SystemException with the errno of the failing call.
class Mp4Sink {
public:
    virtual ~Mp4Sink() = default;
    Mp4Sink(const Mp4Sink&) = delete;
    Mp4Sink& operator=(const Mp4Sink&) = delete;

    // Writes bytes at offset and answers how many the file took; the writer treats fewer than
    // asked as a failure.
    virtual std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Asks the device to begin writing a range already written. Only a hint: it waits for
    // nothing and reports nothing, as the sync that follows reports every failure.
    virtual void startWriteback(std::uint64_t offset, std::uint64_t length) noexcept = 0;
    // Forces every written byte to the device (fdatasync).
    virtual void sync() = 0;

protected:
    Mp4Sink() = default;
};

// The sink over an open foundation::File, which it borrows.
class FileSink final : public Mp4Sink {
public:
    explicit FileSink(foundation::File& file) : _file(file) {}

    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    void startWriteback(std::uint64_t offset, std::uint64_t length) noexcept override;
    void sync() override;

private:
    foundation::File& _file;
};

}  // namespace velmora::mp4
