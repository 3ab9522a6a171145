#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "foundation/Exception.h"

namespace storage {

class IoBackend;

// A failed or short storage transfer: the system error (errno as the code, its text as the
// message) plus the handle's path, the 64-bit offset and the 32-bit length of the transfer.
class IOException : public foundation::SystemException {
public:
    IOException(const IoBackend* handle, std::uint64_t offset, std::uint32_t length, int code,
                std::source_location where = std::source_location::current()) noexcept;

    // The path of the handle; empty for the invalid (null) handle.
    const std::string& handlePath() const { return _path; }
    std::uint64_t offset() const { return _offset; }
    std::uint32_t length() const { return _length; }

private:
    std::string _path;
    std::uint64_t _offset;
    std::uint32_t _length;
};

}  // namespace storage
