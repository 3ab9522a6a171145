/*
 * Carries Mp4Output's writes, writeback hints and syncs to the borrowed foundation::File.
 */
#include "control/mp4/Mp4Sink.h"

#include <fcntl.h>

#include "foundation/File.h"

namespace velmora::mp4 {

std::size_t FileSink::write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Seeking before each write makes offset decide the place, wherever the File's position stood
    // before.
    _file.seek(offset);
    return _file.write(bytes.data(), bytes.size());
}

void FileSink::startWriteback(std::uint64_t offset, std::uint64_t length) noexcept {
    static_cast<void>(::sync_file_range(_file.handle(), static_cast<off64_t>(offset),
                                        static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE));
}

void FileSink::sync() {
    _file.flush();
}

}  // namespace velmora::mp4
