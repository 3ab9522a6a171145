#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "control/automation/HResult.h"
#include "control/automation/Variant.h"

namespace velmora {

class IVelmora;

// The control's members by DISPID, for hosts that call by number and for the tests that hold
// the face to its published tables. Properties, methods and events are numbered in three
// separate spaces, so 0x100 is both the method Init and the event PlaybackConnected.
namespace dispatch {

enum class MemberKind { Property, Method, Event };

// How an argument or result travels; the Ref forms are out parameters the call writes.
enum class ParamType {
    None,
    I2,
    I4,
    UI4,
    R8,
    Bool,
    Str,
    Date,
    Variant,
    Dispatch,
    I2Ref,
    StrRef,
    VariantRef,
    DispatchRef,
};

struct Member {
    std::int32_t dispid;
    std::string_view name;
    MemberKind kind;
    std::array<ParamType, 9> params;
    std::uint8_t paramCount;
    // A property's type, a method's result; None for a method without result and for events.
    ParamType result;
};

std::span<const Member> properties();
std::span<const Member> methods();
std::span<const Member> events();
const Member* find(MemberKind kind, std::int32_t dispid);

// The DISPID of a property or method named without regard to case, as the control's own
// table spells it.
std::optional<std::int32_t> idOfName(std::string_view name);

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// Calls a member with its arguments in declared order. Out parameters are passed as
// Variant::byRef to the caller's values. Numbers convert when their value fits; an object of
// another class where a data object is expected is a TypeMismatch. No exception leaves: one
// thrown by the control answers Exception.
HResult invoke(IVelmora& control, std::int32_t dispid, InvokeKind kind, std::span<const Variant> args,
               Variant* result) noexcept;

}  // namespace dispatch
}  // namespace velmora
