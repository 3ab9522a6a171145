/*
 * Builds the exception for a failed transfer on top of the system error, adding the transfer's
 * range and the handle's path.
 */
#include "storage/aio/IOException.h"

#include "storage/aio/IoBackend.h"

namespace storage {

IOException::IOException(const IoBackend* handle, std::uint64_t offset, std::uint32_t length, int code,
                         std::source_location where) noexcept
    : foundation::SystemException("IOException", where.file_name(), static_cast<int>(where.line()),
                                  where.function_name(), code),
      _offset(offset),
      _length(length) {
    if (handle != nullptr) {
        // The constructor is noexcept, so an exception from path() or the string copy would end
        // the program.
        try {
            _path = handle->path();
        } catch (...) {
            _path.clear();
        }
    }
}

}  // namespace storage
