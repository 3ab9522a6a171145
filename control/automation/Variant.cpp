/*
 * Reads, compares and stores tagged values. The accessors look at which alternative the value
 * holds, not at its type tag, and answer nothing or null on a mismatch.
 */
#include "control/automation/Variant.h"

namespace velmora {

// Answers for I2, I4, UI4, I8 and Bool alike, as they share one alternative; true reads as -1.
std::optional<std::int64_t> Variant::integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> Variant::real() const {
    if (const auto* value = std::get_if<double>(&_value)) {
        return *value;
    }
    return std::nullopt;
}

RefCounted* Variant::objectPointer() const {
    const auto* value = std::get_if<Ref<RefCounted>>(&_value);
    return value != nullptr ? value->get() : nullptr;
}

SafeArray* Variant::arrayPointer() const {
    const auto* value = std::get_if<Ref<SafeArray>>(&_value);
    return value != nullptr ? value->get() : nullptr;
}

Variant* Variant::target() const {
    const auto* value = std::get_if<Variant*>(&_value);
    return value != nullptr ? *value : nullptr;
}

// Tags must match, so i2(5) differs from i4(5). Arrays compare element by element, objects by
// identity.
bool operator==(const Variant& a, const Variant& b) {
    if (a._type != b._type) {
        return false;
    }
    if (a.arrayPointer() != nullptr && b.arrayPointer() != nullptr) {
        return a.arrayPointer()->elements() == b.arrayPointer()->elements();
    }
    return a._value == b._value;
}

bool SafeArray::put(std::size_t index, Variant value) {
    // An array of element type Variant takes values of any type.
    if (index >= _elements.size() || (value.type() != _elementType && _elementType != VarType::Variant)) {
        return false;
    }
    _elements[index] = std::move(value);
    return true;
}

}  // namespace velmora
