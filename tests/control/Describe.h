/*
 * Writes a call as one line of text, Name(first, second), by sending each argument to the describe
 * overload that fits its static type. describeCall joins the pieces in argument order.
 */
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "control/Velmora.h"

// Text forms of the face's argument types, for the recording control of the tests.
namespace velmora::testing {

inline void describe(std::ostream& out, bool value) {
    out << (value ? "true" : "false");
}
inline void describe(std::ostream& out, std::int16_t value) {
    out << value;
}
inline void describe(std::ostream& out, std::int32_t value) {
    out << value;
}
inline void describe(std::ostream& out, std::uint32_t value) {
    out << value;
}
// Six significant digits are kept, the stream's default, so 45000.125 becomes 45000.1.
inline void describe(std::ostream& out, double value) {
    out << value;
}
inline void describe(std::ostream& out, std::string_view value) {
    out << '"' << value << '"';
}
inline void describe(std::ostream& out, const Variant& value) {
    out << "variant:" << static_cast<int>(value.type());
}
inline void describe(std::ostream& out, const ComObject* value) {
    out << (value != nullptr ? value->classInfo().className : "null");
}
// Without the constraint this exact match would beat the ComObject overload for a pointer to a
// derived class.
template <class T>
requires(!std::is_base_of_v<ComObject, T>) void describe(std::ostream& out, T* /*outParameter*/) {
    out << "out";
}

template <class... Args>
std::string describeCall(std::string_view name, const Args&... args) {
    std::ostringstream out;
    out << name << '(';
    // Empty before the first argument; an empty pack never reads it and gives Name().
    [[maybe_unused]] const char* separator = "";
    ((out << separator, describe(out, args), separator = ", "), ...);
    out << ')';
    return out.str();
}

}  // namespace velmora::testing
