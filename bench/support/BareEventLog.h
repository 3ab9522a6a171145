/*
 * Times raw SQLite inserts of notifier events, as a floor to compare a fuller event log against.
 * The insert loop creates the schema in a new database, prepares one statement, then rebinds and
 * steps it for each event inside batched transactions. SQLite result codes passed to the checker
 * become exceptions carrying the connection's own message.
 */
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>

#include "foundation/Exception.h"
#include "notifier/CallbackEventInfo.h"

namespace bench {

// The event log's table and insert as the program writes them, for loops on bare SQLite.
inline constexpr const char* kBareLogCreate =
    "CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT,dvrName TEXT,fromIP TEXT,date INTEGER NOT "
    "NULL,time INTEGER NOT NULL,eventType INTEGER NOT NULL,eventID INTEGER NOT NULL,eventName "
    "TEXT,eventTitle "
    "TEXT,channel INTEGER NOT NULL,siteAddress TEXT,sitePort INTEGER NO NULL,siteMACAddress TEXT);"
    "CREATE UNIQUE INDEX logs_idx ON logs(id);";
// The id column is left out, so SQLite assigns it. The numbers ?1 to ?12 are the positions the
// bind calls use, so a change of column order must be made in both places.
inline constexpr const char* kBareLogInsert =
    "INSERT INTO logs (dvrName, fromIP, date, time, eventType, eventID, eventName, eventTitle, channel, "
    "siteAddress, sitePort, siteMACAddress) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";

// Call it right after the SQLite call it checks, since a later call on the same connection can
// replace the message. SQLITE_DONE and SQLITE_ROW pass because sqlite3_step reports success with
// them.
inline void checkBareSqlite(int code, sqlite3* db) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw foundation::Exception(sqlite3_errmsg(db));
    }
}

// The events inserted into a new file by one prepared statement, batch rows a transaction: the
// least any event log can do. Answers the seconds the inserts took. The file must not exist.
inline double bareEventInserts(const std::filesystem::path& file,
                               std::span<const notifier::CallbackEventInfo> events, std::size_t batch) {
    sqlite3* db = nullptr;
    checkBareSqlite(sqlite3_open(file.c_str(), &db), db);
    checkBareSqlite(sqlite3_exec(db, kBareLogCreate, nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    checkBareSqlite(sqlite3_prepare_v2(db, kBareLogInsert, -1, &insert, nullptr), db);
    // The clock starts once the schema and statement are ready, so only binding, stepping and
    // transactions are timed.
    const auto start = std::chrono::steady_clock::now();
    // The batch must be at least 1, as the loop advances by it. Ten events with a batch of 4 start
    // at 0, 4 and 8, giving transactions of 4, 4 and 2 rows.
    for (std::size_t at = 0; at < events.size(); at += batch) {
        checkBareSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db);
        for (std::size_t i = at; i < std::min(events.size(), at + batch); ++i) {
            const notifier::CallbackEventInfo& e = events[i];
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the event's text
            // must stay unchanged until the step is done.
            sqlite3_bind_text(insert, 1, e.dvrName.data(), static_cast<int>(e.dvrName.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, e.fromIP.data(), static_cast<int>(e.fromIP.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, static_cast<int>(e.dateTime.date().word()));
            sqlite3_bind_int(insert, 4, static_cast<int>(e.dateTime.time().word()));
            sqlite3_bind_int(insert, 5, e.eventType);
            sqlite3_bind_int(insert, 6, e.eventID);
            sqlite3_bind_text(insert, 7, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(insert, 8, e.eventTitle.data(), static_cast<int>(e.eventTitle.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int(insert, 9, e.channel);
            sqlite3_bind_text(insert, 10, e.siteAddress.data(), static_cast<int>(e.siteAddress.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int(insert, 11, e.sitePort);
            sqlite3_bind_text(insert, 12, e.siteMACAddress.data(), static_cast<int>(e.siteMACAddress.size()),
                              SQLITE_STATIC);
            checkBareSqlite(sqlite3_step(insert), db);
            // A stepped statement must be reset before it can take new bindings.
            sqlite3_reset(insert);
        }
        checkBareSqlite(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
    }
    // Read after the last COMMIT, so the cost of committing is included but closing is not.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

}  // namespace bench
