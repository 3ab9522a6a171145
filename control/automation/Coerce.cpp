/*
 * Converts Variants to the C++ types that properties and calls ask for, giving nullopt instead of
 * a wrapped or rounded number. The integer targets, and BOOL through toI8, go through toInteger,
 * which checks the source type first and the range second; toR8 falls back on it for sources that
 * are not already doubles.
 */
#include "control/automation/Coerce.h"

#include <limits>

namespace velmora::coerce {

namespace {

bool isIntegerType(VarType type) {
    switch (type) {
        case VarType::I2:
        case VarType::I4:
        case VarType::UI4:
        case VarType::I8:
        case VarType::Bool:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::int64_t> toInteger(const Variant& value, std::int64_t low, std::int64_t high) {
    if (!isIntegerType(value.type())) {
        return std::nullopt;
    }
    // The type check above makes sure there is an integer to dereference.
    std::int64_t number = *value.integer();
    if (value.type() == VarType::Bool && number != 0) {
        // A true BOOL counts as -1, whatever non-zero number it holds. So toI2 gives -1 for it,
        // while toUI4 refuses it, -1 being below its lower bound of 0.
        number = -1;
    }
    // Both bounds are inclusive: toI2 takes 32767 and refuses 32768.
    if (number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::int16_t> toI2(const Variant& value) {
    const auto number =
        toInteger(value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
    return number ? std::optional<std::int16_t>(static_cast<std::int16_t>(*number)) : std::nullopt;
}

std::optional<std::int32_t> toI4(const Variant& value) {
    const auto number =
        toInteger(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return number ? std::optional<std::int32_t>(static_cast<std::int32_t>(*number)) : std::nullopt;
}

std::optional<std::uint32_t> toUI4(const Variant& value) {
    const auto number = toInteger(value, 0, std::numeric_limits<std::uint32_t>::max());
    return number ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*number)) : std::nullopt;
}

std::optional<std::int64_t> toI8(const Variant& value) {
    return toInteger(value, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
}

std::optional<double> toR8(const Variant& value) {
    if (value.type() == VarType::R8 || value.type() == VarType::Date) {
        return value.real();
    }
    // Up to 2^53 in size a double holds each integer exactly. 9007199254740992 converts,
    // 9007199254740993 does not, as it would be rounded.
    if (const auto number = toInteger(value, -(std::int64_t{1} << 53), std::int64_t{1} << 53)) {
        return static_cast<double>(*number);
    }
    return std::nullopt;
}

std::optional<OleDate> toDate(const Variant& value) {
    return toR8(value);
}

std::optional<bool> toBool(const Variant& value) {
    const auto number = toI8(value);
    // The I8 range covers each int64 value, so only a non-integer source fails here.
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

std::optional<std::string> toText(const Variant& value) {
    if (value.type() == VarType::Empty) {
        return std::string();
    }
    const std::string* text = value.text();
    if (text == nullptr) {
        return std::nullopt;
    }
    // Without a NUL, find returns npos and substr takes the whole text.
    return text->substr(0, text->find('\0'));
}

}  // namespace velmora::coerce
