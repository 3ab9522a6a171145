/*
 * Lets SQLite allocate each formatted text and hands it to replace, which every formatting call
 * ends in.
 */
#include "foundation/FormatableSQL.h"

#include <sqlite3.h>

#include <new>

namespace foundation {

FormatableSQL::FormatableSQL(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char* text = sqlite3_vmprintf(pattern, args);
    va_end(args);
    replace(text);
}

FormatableSQL::~FormatableSQL() {
    sqlite3_free(_text);
}

void FormatableSQL::format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char* text = sqlite3_vmprintf(pattern, args);
    va_end(args);
    replace(text);
}

void FormatableSQL::vformat(const char* pattern, va_list args) {
    replace(sqlite3_vmprintf(pattern, args));
}

// The new text exists before the old one is freed, so a pattern's arguments may point into the old
// text.
void FormatableSQL::replace(char* text) {
    sqlite3_free(_text);
    _text = text;
    if (_text == nullptr) {
        throw std::bad_alloc();
    }
}

}  // namespace foundation
