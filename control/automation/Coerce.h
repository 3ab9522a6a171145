#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/automation/Variant.h"

// The conversions a call by DISPID applies to its arguments: a number of any integer type is
// taken when its value fits the target, a date also from a double, a BOOL from any integer
// (non-zero is true). Anything else does not convert.
namespace velmora::coerce {

std::optional<std::int64_t> toInteger(const Variant& value, std::int64_t low, std::int64_t high);
std::optional<std::int16_t> toI2(const Variant& value);
std::optional<std::int32_t> toI4(const Variant& value);
std::optional<std::uint32_t> toUI4(const Variant& value);
std::optional<std::int64_t> toI8(const Variant& value);
std::optional<double> toR8(const Variant& value);
std::optional<OleDate> toDate(const Variant& value);
std::optional<bool> toBool(const Variant& value);
// A text stops at its first NUL, as a BSTR read as a C string does.
std::optional<std::string> toText(const Variant& value);

}  // namespace velmora::coerce
