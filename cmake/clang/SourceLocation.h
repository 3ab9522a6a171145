// Forced into every unit that clang compiles (see CMakeLists.txt).
//
// libstdc++ 12 defines std::source_location only when the compiler offers
// __builtin_source_location, which clang 14 lacks; the header then declares
// nothing and every thrower fails to build. clang 14 does offer the older
// __builtin_FILE family, which is all the project reads, so the class is
// supplied from those instead. g++ never sees this file.
#pragma once

#if defined(__clang__) && !__has_builtin(__builtin_source_location)

#include <cstdint>

namespace std {

struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             std::uint_least32_t line = __builtin_LINE(),
                                             std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        source_location where;
        where._file = file;
        where._function = function;
        where._line = line;
        where._column = column;
        return where;
    }

    constexpr source_location() noexcept = default;

    constexpr std::uint_least32_t line() const noexcept { return _line; }
    constexpr std::uint_least32_t column() const noexcept { return _column; }
    constexpr const char* file_name() const noexcept { return _file; }
    constexpr const char* function_name() const noexcept { return _function; }

private:
    const char* _file = "";
    const char* _function = "";
    std::uint_least32_t _line = 0;
    std::uint_least32_t _column = 0;
};

}  // namespace std

#endif
