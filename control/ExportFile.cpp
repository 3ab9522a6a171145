/*
 * Writes an export block by block under a running byte count that caps its size; create starts
 * file and count afresh, and close keeps what was written where discard deletes it.
 */
#include "control/ExportFile.h"

namespace velmora {

ExportTooLargeException::ExportTooLargeException(std::uint64_t size, std::source_location where) noexcept
    : foundation::Exception("ExportTooLargeException",
                            static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size),
                            "settings export larger than 64 MiB", where) {}

void ExportFile::create(std::string_view path) {
    close();
    _path = std::string(path);
    _written = 0;
    if (foundation::File::exists(_path.c_str()))
        foundation::File::remove(_path.c_str());
    _file.open(_path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
}

void ExportFile::write(std::span<const std::uint8_t> bytes) {
    // _written never passes kLargestExport, so this subtraction cannot wrap.
    if (bytes.size() > kLargestExport - _written)
        throw ExportTooLargeException(_written + bytes.size());
    if (!bytes.empty())
        _file.write(bytes.data(), bytes.size());
    _written += bytes.size();
}

bool ExportFile::close() noexcept {
    return _file.close();
}

void ExportFile::discard() noexcept {
    // Read before the close, because only a file still open here is deleted; after a completed
    // close, discard leaves the export in place.
    const bool wasOpen = _file.isOpen();
    _file.close();
    if (wasOpen)
        foundation::File::remove(_path.c_str());
}

}  // namespace velmora
