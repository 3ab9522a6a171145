#pragma once

#include <cstdint>

namespace velmora {

// The answers of a call by DISPID, with the Automation codes a generic host expects.
enum class HResult : std::uint32_t {
    Ok = 0,
    MemberNotFound = 0x80020003,
    TypeMismatch = 0x80020005,
    Exception = 0x80020009,
    BadParamCount = 0x8002000E,
};

}  // namespace velmora
