#pragma once

#include <QString>
#include <string_view>

namespace app {
class StringTable;
}

namespace dialogs {

// A language table's text of an "IDS_" key, as Qt shows it.
QString languageText(const app::StringTable& texts, std::string_view key);

// A record's UTF-8 text as Qt shows it.
QString utf8Text(std::string_view text);

}  // namespace dialogs
