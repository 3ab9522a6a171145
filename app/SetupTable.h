#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Database.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/thread/Mutex.h"

namespace app {

class SetupTable;

// A grouped write on a SetupTable: "BEGIN;" when made, "COMMIT;" by commit. Destroyed without a
// successful commit (a writer threw half-way, or the commit failed) it rolls the transaction
// back, so the file is never left locked against the other program. When made by Setup::begin
// it also holds the store's mutex until it ends.
//
// The mutex, which may be none, moves with the guard; the analysis cannot follow a lock held
// through a pointer member, so the functions that take and give it back are not analysed.
class [[nodiscard]] SetupTransaction {
public:
    SetupTransaction(SetupTransaction&& other) noexcept;
    SetupTransaction& operator=(SetupTransaction&&) = delete;
    ~SetupTransaction() NO_THREAD_SAFETY_ANALYSIS;

    // Throws DatabaseException when the commit fails; the transaction is then rolled back when
    // the guard ends.
    void commit() NO_THREAD_SAFETY_ANALYSIS;

private:
    friend class SetupTable;
    friend class Setup;
    SetupTransaction(SetupTable& table, foundation::Mutex* mutex,
                     const char* beginSql) NO_THREAD_SAFETY_ANALYSIS;

    SetupTable* _table;
    foundation::Mutex* _mutex;  // held from construction until the guard ends; may be null
    bool _open;
};

// One connection to a settings file and the statements of the settings table "setup": typed
// getters that insert the default when a key is missing, setters that update or insert, and
// whole-table export and import. Keys compare without regard to case. Values are stored as they
// are bound: integers (booleans as 0/1), texts or blobs.
//
// Every statement failure throws DatabaseException, except where exportTo and importFrom catch
// it. Not thread-safe: Setup serialises its callers.
class SetupTable {
public:
    SetupTable() = default;
    // Opens path as open does.
    SetupTable(const std::string& path, int busyTimeoutMs);
    ~SetupTable() = default;
    SetupTable(const SetupTable&) = delete;
    SetupTable& operator=(const SetupTable&) = delete;

    // Opens path (UTF-8), creating the file when missing. When the database holds no table,
    // creates the settings table; answers whether it holds one now. Imported files' views and
    // triggers run no functions (trusted_schema off).
    bool open(const std::string& path, int busyTimeoutMs);
    // Only the connection: the table is left to ensureTable or to the caller.
    void openConnection(const std::string& path, int busyTimeoutMs);
    // Under the write lock: creates the settings table when the database holds no table at all;
    // answers whether it holds the settings table.
    bool ensureTable();
    // Inside a transaction: whether the database holds no table or view at all.
    bool holdsNoTable();
    void close() noexcept;
    bool isOpen() const { return _database.isOpen(); }

    // Creates the table and its index unless present.
    void createTable();

    // The getters insert a missing key with the fallback; when the other program inserted it
    // first, its stored value is answered.
    int getInt(std::string_view key, int fallback);
    bool getBool(std::string_view key, bool fallback);
    std::string getText(std::string_view key, std::string_view fallback);

    // What getBlob copied, and how large the stored value is, which may be more.
    struct BlobSize {
        std::size_t copied;
        std::size_t stored;
    };
    // Copies the stored bytes of key into buffer, at most its size. A missing key is inserted
    // with buffer's content, which stays as it was (and is answered as copied and stored).
    BlobSize getBlob(std::string_view key, std::span<std::byte> buffer);

    void setInt(std::string_view key, int value);
    void setBool(std::string_view key, bool value);
    void setText(std::string_view key, std::string_view value);
    void setBlob(std::string_view key, std::span<const std::byte> value);

    // Plain inserts fail with a constraint error when the key exists; replace overwrites it.
    void insertInt(std::string_view key, int value, bool replace = false);
    void insertBool(std::string_view key, bool value, bool replace = false);
    void insertText(std::string_view key, std::string_view value, bool replace = false);
    void insertBlob(std::string_view key, std::span<const std::byte> value, bool replace = false);
    // Inserts unless the key exists: the defaults of a file two programs may create at once.
    void insertIntIfMissing(std::string_view key, int value);
    void insertTextIfMissing(std::string_view key, std::string_view value);

    // A grouped write without any mutex (the setup dialogs' own).
    SetupTransaction begin();
    // A grouped write that takes the file's write lock at once.
    SetupTransaction beginImmediate();

    // Copies every row into the settings table of the file at path, which must hold that table
    // and none of these keys. False on any failure, the target then unchanged.
    bool exportTo(const std::string& path);
    // Copies every row of the file at path whose key starts with none of the excluded prefixes
    // (without regard to case), replacing keys present. False on any failure, this table then
    // unchanged.
    bool importFrom(const std::string& path, std::initializer_list<std::string_view> excludedPrefixes);

    // The connection, for checks and SQL the table does not wrap.
    foundation::Database& database() { return _database; }

private:
    friend class SetupTransaction;

    // The row of key read into the select statement; false when there is none.
    bool selectValue(std::string_view key);
    void finishSelect() noexcept;
    // Inserts the key unless present; true when this call inserted it.
    bool insertedDefault(std::string_view key, const auto& bindValue);
    void runUpdate(std::string_view key, const auto& bindValue);
    void runInsert(foundation::Statement& statement, const char* sql, std::string_view key,
                   const auto& bindValue);
    foundation::Statement& insertStatement(bool replace);
    bool attachedHoldsSettingsTable();
    bool copyWithAttached(const std::string& path, const char* sql,
                          std::initializer_list<std::string_view> patterns);

    foundation::Database _database;
    foundation::RowSet _select{_database};
    foundation::Statement _update{_database};
    foundation::Statement _insert{_database};
    foundation::Statement _insertOrReplace{_database};
    foundation::Statement _insertOrIgnore{_database};
};

}  // namespace app
