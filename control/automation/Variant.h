#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "control/automation/OleDate.h"
#include "control/automation/Ref.h"

namespace velmora {

class SafeArray;

// The kinds of value that cross the face, numbered as their Automation type codes.
enum class VarType : std::uint16_t {
    Empty = 0,
    I2 = 2,
    I4 = 3,
    R8 = 5,
    Date = 7,
    Str = 8,
    Object = 9,
    Bool = 11,
    Variant = 12,
    UI4 = 19,
    I8 = 20,
    Array = 0x2000,
    // An out parameter: the value points at the caller's Variant, which the callee writes.
    ByRef = 0x4000,
};

// A tagged value standing for VARIANT. Texts are UTF-8; an absent text is the empty text.
// Objects and arrays are held by reference, so copying a Variant shares them as COM does.
class Variant {
public:
    Variant() = default;

    static Variant i2(std::int16_t value) { return Variant(VarType::I2, std::int64_t{value}); }
    static Variant i4(std::int32_t value) { return Variant(VarType::I4, std::int64_t{value}); }
    static Variant ui4(std::uint32_t value) { return Variant(VarType::UI4, std::int64_t{value}); }
    static Variant i8(std::int64_t value) { return Variant(VarType::I8, value); }
    static Variant r8(double value) { return Variant(VarType::R8, value); }
    static Variant boolean(bool value) { return Variant(VarType::Bool, std::int64_t{value ? -1 : 0}); }
    static Variant date(OleDate value) { return Variant(VarType::Date, value); }
    static Variant str(std::string_view value) { return Variant(VarType::Str, std::string(value)); }
    static Variant object(Ref<RefCounted> value) { return Variant(VarType::Object, std::move(value)); }
    static Variant array(Ref<SafeArray> value);
    static Variant byRef(Variant& target) { return Variant(VarType::ByRef, &target); }

    VarType type() const { return _type; }
    bool isEmpty() const { return _type == VarType::Empty; }

    // The value when it is of exactly that type, else nothing.
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    const std::string* text() const { return std::get_if<std::string>(&_value); }
    RefCounted* objectPointer() const;
    SafeArray* arrayPointer() const;
    Variant* target() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    using Value = std::variant<std::monostate, std::int64_t, double, std::string, Ref<RefCounted>,
                               Ref<SafeArray>, Variant*>;

    Variant(VarType type, Value value) : _type(type), _value(std::move(value)) {}

    VarType _type = VarType::Empty;
    Value _value;
};

// A one-dimensional array with lower bound 0, standing for SAFEARRAY. Each element is a Variant
// of the array's element type; holding the array holds its element objects.
class SafeArray final : public RefCounted {
public:
    SafeArray(VarType elementType, std::vector<Variant> elements)
        : _elementType(elementType), _elements(std::move(elements)) {}

    VarType elementType() const { return _elementType; }
    std::size_t size() const { return _elements.size(); }
    const Variant& at(std::size_t index) const { return _elements.at(index); }
    // Writing keeps the element type: a value of another type is refused with false.
    bool put(std::size_t index, Variant value);
    const std::vector<Variant>& elements() const { return _elements; }

private:
    VarType _elementType;
    std::vector<Variant> _elements;
};

inline Variant Variant::array(Ref<SafeArray> value) {
    return Variant(VarType::Array, std::move(value));
}

}  // namespace velmora
