/*
 * Turns language table texts and UTF-8 records into Qt strings, passing the byte length along so
 * that no terminator is needed.
 */
#include "dialogs/qt/DialogText.h"

#include "app/StringTable.h"

namespace dialogs {

QString languageText(const app::StringTable& texts, std::string_view key) {
    const std::string& text = texts.getString(key);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace dialogs
