#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Database.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/logging/ILogContainer.h"
#include "foundation/logging/ILoggable.h"
#include "foundation/logging/Logger.h"

namespace foundation::testing {

// One row of the test log. A negative kind is refused by the table (NOT NULL), which makes an
// insert fail on demand.
struct EventEntry final : ILoggable {
    std::int64_t id = 0;
    int kind = 0;
    std::string note;

    EventEntry() = default;
    EventEntry(int k, std::string n) : kind(k), note(std::move(n)) {}
    void load(const RowSet& row) override {
        id = row.getInt64(0);
        kind = row.getInt(1);
        note = row.getText(2);
    }
};

class EventLog final : public Logger {
public:
    using Logger::Logger;

protected:
    void createTable(Database& database) override {
        database.execute(
            "CREATE TABLE logs(id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, note TEXT);");
    }
    const char* insertStatement() const override { return "INSERT INTO logs(kind, note) VALUES(?, :note);"; }
    void bindRecord(const ILoggable& record, Statement& insert) const override {
        const auto& entry = static_cast<const EventEntry&>(record);
        if (entry.kind >= 0) {
            insert.bindInt(1, entry.kind);
        }
        insert.bindText(":note", entry.note);
    }
};

// A page of entries; remembers which indexes it was asked for.
class EventPage final : public ILogContainer {
public:
    ILoggable& itemAt(int index) override {
        if (static_cast<std::size_t>(index) >= _entries.size()) {
            _entries.resize(static_cast<std::size_t>(index) + 1);
        }
        ++_asked;
        return _entries[static_cast<std::size_t>(index)];
    }
    // Ids of the first count entries, in the order read.
    std::vector<std::int64_t> ids(int count) const {
        std::vector<std::int64_t> result;
        for (int i = 0; i < count; ++i) {
            result.push_back(_entries[static_cast<std::size_t>(i)].id);
        }
        return result;
    }
    const EventEntry& at(int index) const { return _entries[static_cast<std::size_t>(index)]; }
    int asked() const { return _asked; }

private:
    std::vector<EventEntry> _entries;
    int _asked = 0;
};

}  // namespace foundation::testing
