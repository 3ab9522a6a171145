#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/StringTable.h"

namespace monitor::testing {

// A language whose text of each key is "<key> text", so a wrong key shows in the text; any
// other key is missing.
inline app::StringTable keyTexts(std::initializer_list<std::string_view> keys) {
    std::string file;
    for (const std::string_view key : keys) {
        file += "[" + std::string(key) + "]\n\"" + std::string(key) + " text\"\n";
    }
    app::StringTable texts;
    texts.parse(file);
    return texts;
}

}  // namespace monitor::testing
