#pragma once

#include <filesystem>
#include <string>

#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/Editions.h"
#include "monitor/MainTables.h"
#include "tests/support/monitor/AppFolder.h"

namespace monitor::testing {

// The main window's tables and texts in a private copy of the kit: the test's own containers
// (passwords hashed at the cheapest cost), opened through MainTables as the window opens them,
// and the kit's English texts. The files stay for the sqlite3 shell until the object goes.
class TestTables {
public:
    // kitFolder: as AppFolder's. open: open every table (a fresh folder gets its administrator).
    explicit TestTables(const std::filesystem::path& kitFolder, bool open = true);
    ~TestTables();
    TestTables(const TestTables&) = delete;
    TestTables& operator=(const TestTables&) = delete;

    // The file of the edition's name in the folder ("app.db", "setup.db").
    std::string file(const std::string& name) const { return (folder.path() / name).string(); }
    const app::StringTable& texts() const { return language.getStringTable(); }

    AppFolder folder;
    app::OemBLANK11 oem{app::Program::Monitoring};
    app::SetupDefaults defaults;
    app::Setup setup{defaults};
    app::SystemLogger systemLog;
    app::DebugLogger debugLog;
    app::SiteSecrets secrets;
    app::SiteContainer sites{secrets};
    app::FavoriteContainer favorites;
    app::SequenceContainer sequences;
    app::UserContainer users{app::PasswordCost::minimum()};
    MainTables tables;
    app::LanguageIdentifier language;
};

}  // namespace monitor::testing
