#include "notifier/CallbackLogger.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/oem/Oem.h"
#include "app/oem/OemIdentifier.h"
#include "foundation/Database.h"
#include "foundation/Statement.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/NeverDestroyed.h"
#include "notifier/CallbackLog.h"

namespace notifier {

namespace {

// Kept exactly as files made by other builds of the program carry them, "NO NULL" included
// (SQLite reads it as the column's type name, so sitePort has no NOT NULL constraint; every
// insert binds a number to it anyway).
constexpr const char* kCreateTable =
    "CREATE TABLE logs (id INTEGER PRIMARY KEY AUTOINCREMENT,dvrName TEXT,fromIP TEXT,date INTEGER NOT "
    "NULL,time INTEGER NOT NULL,eventType INTEGER NOT NULL,eventID INTEGER NOT NULL,eventName "
    "TEXT,eventTitle "
    "TEXT,channel INTEGER NOT NULL,siteAddress TEXT,sitePort INTEGER NO NULL,siteMACAddress TEXT);";
constexpr const char* kCreateIndex = "CREATE UNIQUE INDEX logs_idx ON logs(id);";

constexpr const char* kInsert =
    "INSERT INTO logs (dvrName, fromIP, date, time, eventType, eventID, eventName, eventTitle, channel, "
    "siteAddress, sitePort, siteMACAddress) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";

// The name an edition without its own gives the file.
constexpr const char* kDefaultFileName = "callback.log";

std::string logFileName() {
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    return oem != nullptr ? oem->getCallbackLogFileName() : kDefaultFileName;
}

}  // namespace

CallbackLogger& CallbackLogger::getInstance() {
    static foundation::NeverDestroyed<foundation::Mutex> openMutex;
    CallbackLogger& logger = foundation::getInstance<CallbackLogger>();
    foundation::MutexLock lock(openMutex.get());
    if (!logger._opened) {
        logger.open(logFileName());
        logger._opened = true;
    }
    return logger;
}

void CallbackLogger::createTable(foundation::Database& database) {
    database.execute(kCreateTable);
    database.execute(kCreateIndex);
}

const char* CallbackLogger::insertStatement() const {
    return kInsert;
}

void CallbackLogger::bindRecord(const foundation::ILoggable& record, foundation::Statement& insert) const {
    const CallbackEventInfo& event = static_cast<const CallbackLog&>(record).event();
    sqlite3_stmt* statement = insert.getHandle();
    const auto bindText = [this, statement](int index, std::size_t slot, std::string_view text) {
        std::string& kept = _texts[slot];
        kept.assign(text);
        sqlite3_bind_text64(statement, index, kept.data(), kept.size(), SQLITE_STATIC, SQLITE_UTF8);
    };
    bindText(1, 0, event.dvrName);
    bindText(2, 1, event.fromIP);
    // The packed words as the signed integers the file has always held.
    insert.bindInt(3, static_cast<std::int32_t>(event.dateTime.date().word()));
    insert.bindInt(4, static_cast<std::int32_t>(event.dateTime.time().word()));
    insert.bindInt(5, event.eventType);
    insert.bindInt(6, event.eventID);
    insert.bindText(7, "");
    bindText(8, 2, event.eventTitle);
    insert.bindInt(9, event.channel);
    bindText(10, 3, event.siteAddress);
    insert.bindInt(11, event.sitePort);
    bindText(12, 4, event.siteMACAddress);
}

}  // namespace notifier
