#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/logging/Logger.h"
#include "foundation/thread/Singleton.h"

namespace notifier {

// The event log: every listed event in a capped SQLite file, newest rows kept. Its records are
// CallbackLogs.
class CallbackLogger : public foundation::Logger, public foundation::ISingleton {
public:
    static constexpr std::int64_t kMaxRows = 100000;

    explicit CallbackLogger(std::int64_t maxRows = kMaxRows) : Logger(maxRows) {}

    // The process's event log, opened on first use on the edition's event log file name in the
    // current directory (the application folder).
    // A failed open throws DatabaseException, and the next call tries again.
    static CallbackLogger& getInstance();

protected:
    void createTable(foundation::Database& database) override;
    const char* insertStatement() const override;
    void bindRecord(const foundation::ILoggable& record, foundation::Statement& insert) const override;

private:
    bool _opened = false;  // the process's instance, under getInstance's mutex
    // The texts of the row being inserted, bound without a copy of SQLite's own: they stay
    // valid until bound anew, and their storage is reused from row to row. Used only under
    // the log's mutex (bindRecord's caller holds it).
    mutable std::array<std::string, 5> _texts;
};

}  // namespace notifier
