#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/automation/DispatchTable.h"

namespace velmora::testing {

// A zero, false, empty or null value of each argument type, for calling every member by its
// DISPID; an out parameter points into a fresh Variant kept in outs.
inline Variant neutralArgument(dispatch::ParamType type, std::vector<std::unique_ptr<Variant>>& outs) {
    using P = dispatch::ParamType;
    switch (type) {
        case P::I2:
            return Variant::i2(0);
        case P::I4:
            return Variant::i4(0);
        case P::UI4:
            return Variant::ui4(0);
        case P::R8:
            return Variant::r8(0);
        case P::Bool:
            return Variant::boolean(false);
        case P::Str:
            return Variant::str("");
        case P::Date:
            return Variant::date(0);
        case P::I2Ref:
        case P::StrRef:
        case P::VariantRef:
        case P::DispatchRef:
            outs.push_back(std::make_unique<Variant>());
            return Variant::byRef(*outs.back());
        default:
            return Variant();
    }
}

// The arguments of a call to member, in its declared order.
inline std::vector<Variant> neutralArguments(const dispatch::Member& member,
                                             std::vector<std::unique_ptr<Variant>>& outs) {
    std::vector<Variant> args;
    for (std::uint8_t i = 0; i < member.paramCount; ++i) {
        args.push_back(neutralArgument(member.params[i], outs));
    }
    return args;
}

}  // namespace velmora::testing
