#pragma once

#include <string>

#include "app/LanguageIdentifier.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "seams/MainMessages.h"

namespace monitor {

// What the main window's source files (the window, its live, playback, pickers and setup roads)
// share; they build as one unity source, so each keeping its own copy needed a name of its own.

// A command as the buttons and the dispatch carry it.
constexpr int cmd(Command command) {
    return static_cast<int>(command);
}

// The process's language texts, as the window shows them.
inline const app::StringTable& windowTexts() {
    return app::LanguageIdentifier::getInstance().getStringTable();
}

inline void debugLog(const std::string& line) {
    app::DebugLogger::getInstance().log(line.c_str());
}

}  // namespace monitor
