/*
 * Copies the rows of a foreign settings database into memory, lets checkSettingsRows sort them,
 * and can later write the accepted ones to the store. The constructor does the reading and
 * checking, so applyTo works from the kept result and needs the file no more.
 */
#include "dialogs/SettingsFileCheck.h"

#include "app/Setup.h"
#include "app/SetupTable.h"
#include "foundation/Database.h"
#include "foundation/DatabaseException.h"
#include "foundation/RowSet.h"

namespace dialogs {

SettingsFileCheck::SettingsFileCheck(const std::string& path) {
    std::vector<SettingsFileRow> read;
    try {
        foundation::Database database;
        database.openReadOnly(path.c_str(), 0);
        {
            foundation::RowSet kind(database,
                                    "SELECT type FROM sqlite_master WHERE name = 'setup' COLLATE NOCASE;");
            // A view called setup is turned away too, because its type is not "table".
            if (!kind.next() || std::string_view(kind.getText(0)) != "table") {
                throw SettingsFileException(path + ": holds no settings table");
            }
        }
        foundation::RowSet rows(database, "SELECT key, typeof(value) = 'integer', value FROM setup;");
        while (rows.next()) {
            SettingsFileRow row;
            const char* key = rows.getText(0);
            row.key = key != nullptr ? key : "";
            // SQLite would convert a text to a number on request, so the stored type is asked for
            // first. A value of '12' held as text stays empty and cannot be accepted.
            if (rows.getInt(1) != 0) {
                row.value = rows.getInt64(2);
            }
            read.push_back(std::move(row));
        }
    } catch (const foundation::DatabaseException& failure) {
        throw SettingsFileException(path + ": " + failure.getMessage());
    }
    _rows = checkSettingsRows(read);
}

void SettingsFileCheck::applyTo(app::Setup& setup) const {
    app::SetupTransaction write = setup.begin();
    for (const auto& [key, value] : _rows.accepted) {
        setup.table().setInt(key, value);
    }
    write.commit();
}

}  // namespace dialogs
