#pragma once

#include <string_view>

#include "app/LogContainer.h"
#include "app/SystemLog.h"
#include "foundation/thread/Singleton.h"

namespace app {

// The system log: typed events of the monitoring program, table "log" of the system log file,
// the newest 10000 rows.
class SystemLogger : public foundation::ISingleton, public LogContainer<SystemLog> {
public:
    static constexpr int kMaxCount = 10000;

    explicit SystemLogger(int maxCount = kMaxCount);

    static SystemLogger& getInstance();

    // Adds an information entry of type with the clock's date and time and no message.
    bool log(int type);
    // Adds an entry of any level (SystemLog: 1 error, 2 warning, 3 information) and type with
    // its message and the clock's date and time. Takes the cache mutex itself.
    bool log(int level, int type, std::string_view message);

protected:
    void createTable() REQUIRES(_mutex) override;
    void insertRow(AbstractDatabaseRecord& record) REQUIRES(_mutex) override;
};

// The debug log: free texts, table "debug_log" of the debug log file, the newest 10000 rows.
class DebugLogger : public foundation::ISingleton, public LogContainer<DebugLog> {
public:
    static constexpr int kMaxCount = 10000;

    explicit DebugLogger(int maxCount = kMaxCount);

    static DebugLogger& getInstance();

    // Adds text (a null text as empty) with the clock's date and time. Takes the cache mutex
    // itself, so any thread may call it while the log dialogs walk the cache.
    bool log(const char* text);

protected:
    void createTable() REQUIRES(_mutex) override;
    void insertRow(AbstractDatabaseRecord& record) REQUIRES(_mutex) override;
};

}  // namespace app
