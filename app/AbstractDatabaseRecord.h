#pragma once

namespace foundation {
class RowSet;
}

namespace app {

// Constructs a record for load(): identifiers start all zero instead of drawing random bytes,
// which load() overwrites anyway (a favorite would draw 65 of them).
struct ForLoad {
    explicit ForLoad() = default;
};
inline constexpr ForLoad kForLoad{};

// One stored record of a data table. A record loads itself from a query row, reading columns
// by position in the order of its table's CREATE TABLE statement; texts must be copied, since
// they live only until the cursor moves.
class AbstractDatabaseRecord {
public:
    virtual ~AbstractDatabaseRecord() = default;
    virtual void load(const foundation::RowSet& row) = 0;

protected:
    AbstractDatabaseRecord() = default;
    AbstractDatabaseRecord(const AbstractDatabaseRecord&) = default;
    AbstractDatabaseRecord& operator=(const AbstractDatabaseRecord&) = default;
};

}  // namespace app
