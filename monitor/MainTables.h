#pragma once

#include <filesystem>
#include <string>

namespace app {
class DebugLogger;
class FavoriteContainer;
class Oem;
class SequenceContainer;
class Setup;
class SiteContainer;
class SystemLogger;
class UserContainer;
}  // namespace app

namespace monitor {

// The tables the main window opens during its start and closes at its end, each on the
// edition's file in the application folder. The process's singletons in the program; the
// test's own in tests.
struct TableSet {
    app::SystemLogger& systemLog;
    app::DebugLogger& debugLog;
    app::Setup& setup;
    app::SiteContainer& sites;
    app::FavoriteContainer& favorites;
    app::SequenceContainer& sequences;
    app::UserContainer& users;
};

// Opens them in the start's order and closes them in the end's. A table that cannot be opened
// throws foundation::Exception naming its file, which the start's guarded block reports as a
// fatal failure: the window cannot run without its tables.
class MainTables {
public:
    // All must outlive it.
    MainTables(TableSet tables, const app::Oem& oem, std::filesystem::path applicationFolder);

    // The system log and the debug log.
    void openLogs();
    // The settings (the window's settings listener registers itself once it exists).
    void openSettings();
    // Sites, favorites and sequences, all on the data file.
    void openData();
    // The users; an empty table gets the edition's administrator with every right and an empty
    // password, which the first login must change. True when the administrator was added.
    bool openUsers();

    // Sites, favorites, system log, sequences, users, debug log, then the settings; each close
    // of a table that is not open does nothing.
    void close() noexcept;

    std::string pathOf(const std::string& fileName) const;

private:
    TableSet _tables;
    const app::Oem& _oem;
    std::filesystem::path _folder;
};

}  // namespace monitor
