#pragma once

#include <cstdarg>

#include "foundation/Formatable.h"

namespace foundation {

// SQL text made by SQLite's printf, which knows SQLite's quoting conversions besides printf's:
// %q doubles every single quote of a text argument, %Q does the same and wraps the text in
// single quotes (a null argument gives NULL, unquoted), %w doubles double quotes for
// identifiers. It is for text the program makes; values from outside are bound, never
// formatted into SQL.
//
// The compiler's printf check rejects %q and %Q, so the formatting calls here carry no format
// attribute: their arguments are the caller's to match. The text is owned and freed with
// sqlite3_free.
class FormatableSQL final : public IFormatable {
public:
    FormatableSQL() = default;
    explicit FormatableSQL(const char* pattern, ...);
    ~FormatableSQL() override;
    FormatableSQL(const FormatableSQL&) = delete;
    FormatableSQL& operator=(const FormatableSQL&) = delete;

    // Replaces the text. Throws std::bad_alloc when SQLite cannot allocate the result.
    void format(const char* pattern, ...);
    void vformat(const char* pattern, va_list args) override;
    // The text; "" before the first format.
    const char* text() const override { return _text != nullptr ? _text : ""; }

private:
    // Takes ownership of SQLite's result; null means it could not allocate.
    void replace(char* text);

    char* _text = nullptr;
};

}  // namespace foundation
