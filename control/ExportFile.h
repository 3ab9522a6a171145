#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/File.h"

namespace velmora {

// An export is larger than ExportFile lets a recorder write.
class ExportTooLargeException : public foundation::Exception {
public:
    explicit ExportTooLargeException(std::uint64_t size,
                                     std::source_location where = std::source_location::current()) noexcept;
};

// The file a recorder's settings export is written into, from the host's SetupExport to the
// last block. The size a recorder announces is not trusted: the file stops at kLargestExport,
// so that no recorder can fill the disk. Used on the UI thread only.
class ExportFile {
public:
    static constexpr std::uint64_t kLargestExport = 64ull * 1024 * 1024;

    // Replaces whatever the path names (the host chose to) with a new empty file; throws
    // SystemException, and then no file is open.
    void create(std::string_view path);
    bool isOpen() const { return _file.isOpen(); }
    std::uint64_t written() const { return _written; }

    // Appends the bytes; throws ExportTooLargeException (nothing written) when they would take
    // the file past kLargestExport, SystemException when writing fails.
    void write(std::span<const std::uint8_t> bytes);
    // Closes the file; false when the close failed.
    bool close() noexcept;
    // Closes and deletes the partial file.
    void discard() noexcept;

private:
    foundation::File _file;
    std::string _path;
    std::uint64_t _written = 0;
};

}  // namespace velmora
