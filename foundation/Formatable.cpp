/*
 * Formats twice with vsnprintf: once to measure the text, once to write it.
 */
#include "foundation/Formatable.h"

namespace foundation {

void FormatableString::vformat(const char* pattern, va_list args) {
    // The first pass uses up its va_list, so it gets a copy.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, measure);
    va_end(measure);
    if (length < 0) {
        _text.clear();
        return;
    }
    _text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(_text.data(), _text.size() + 1, pattern, args);
}

}  // namespace foundation
