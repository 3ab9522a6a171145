/*
 * Defines the users table, writes users into it and replaces passwords that are not yet hashed.
 * The column list given to the base, the table's SQL, bindRow and User::load share one column
 * order, so a change to one needs the same change in the others. The first administrator and the
 * rehashed rows get their hashes at the same _cost.
 */
#include "app/UserContainer.h"

#include <string>
#include <utility>
#include <vector>

#include "app/SqlTransaction.h"

namespace app {

UserContainer::UserContainer(const PasswordCost& cost, int maxCount)
    : RecordContainer("users", maxCount, {"id", "name", "description", "authority", "password"}),
      _cost(cost) {}

UserContainer& UserContainer::getInstance() {
    return foundation::getInstance<UserContainer>();
}

bool UserContainer::addDefaultAdministrator(std::string_view name) {
    // Held over both the check and the add, so two threads cannot both find the container empty
    // and each add an administrator.
    foundation::MutexLock lock(_cacheMutex);
    if (getCount() != 0 || !_cache.empty()) {
        return false;
    }
    auto administrator = std::make_unique<User>();
    administrator->setName(name);
    administrator->setDescription(name);
    administrator->setAuthority(User::kAllRights);
    administrator->setPassword("", _cost);
    return add(std::move(administrator));
}

void UserContainer::createTable() {
    execute(
        "CREATE TABLE %w (id TEXT PRIMARY KEY,name TEXT,description TEXT,authority INTEGER NOT NULL,"
        "password TEXT);");
    execute("CREATE UNIQUE INDEX users_idx ON %w(id);");
}

// Parameters count from 1, whereas the columns in User::load count from 0.
void UserContainer::bindRow(foundation::Statement& statement, const User& user) {
    statement.bindText(1, user.getId().text());
    statement.bindText(2, user.getName());
    statement.bindText(3, user.getDescription());
    statement.bindInt(4, static_cast<std::int32_t>(user.getAuthority()));
    statement.bindText(5, user.getPassword());
}

void UserContainer::migrate() {
    foundation::MutexLock lock(_mutex);
    struct ClearRow {
        std::string id;
        std::string clear;
        std::string hash;
    };
    std::vector<ClearRow> clearRows;
    {
        // The prefix '$argon2id$' is 10 characters long, hence the substr length. A NULL password
        // is read as empty text and hashed as such.
        foundation::RowSet rows(_database);
        prepare(rows,
                "SELECT id, ifnull(password, '') FROM %w WHERE password IS NULL OR "
                "substr(password, 1, 10) <> '$argon2id$';");
        while (rows.next()) {
            clearRows.push_back({rows.getText(0), rows.getText(1), {}});
        }
    }
    if (clearRows.empty()) {
        return;
    }
    // Hashing takes a while per row; it is done before the write lock is taken.
    for (ClearRow& row : clearRows) {
        row.hash = PasswordHash::hash(row.clear, _cost);
    }
    SqlTransaction transaction(_database);
    foundation::Statement rehash(_database);
    // The ifnull lets a row that was NULL match its empty text again. A row changed since the read
    // matches nothing and keeps its newer value.
    prepare(rehash, "UPDATE %w SET password = ?1 WHERE id = ?2 AND ifnull(password, '') = ?3;");
    for (const ClearRow& row : clearRows) {
        rehash.bindText(1, row.hash);
        rehash.bindText(2, row.id);
        rehash.bindText(3, row.clear);
        rehash.execute();
    }
    transaction.commit();
}

}  // namespace app
