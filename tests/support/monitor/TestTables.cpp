/*
 * Builds the tables on a folder copied from the kit, loads the texts in the fallback language,
 * opens the tables if asked, and closes them before the containers they work on are destroyed.
 */
#include "tests/support/monitor/TestTables.h"

namespace monitor::testing {

TestTables::TestTables(const std::filesystem::path& kitFolder, bool open)
    : folder(kitFolder),
      secrets((folder.path() / "site.key").string()),
      tables(TableSet{systemLog, debugLog, setup, sites, favorites, sequences, users}, oem, folder.path()) {
    language.init((folder.path() / "lang").string());
    language.setLanguage(app::LanguageIdentifier::kFallbackLcid);
    if (open) {
        tables.openLogs();
        tables.openSettings();
        tables.openData();
        tables.openUsers();
    }
}

TestTables::~TestTables() {
    tables.close();
}

}  // namespace monitor::testing
