#pragma once

namespace foundation {

class RowSet;

// One record of a capped log. A Logger's subclass binds it into the log's INSERT; a LogReader
// has it load itself from a row of the log.
class ILoggable {
public:
    virtual ~ILoggable() = default;

    // Fills the record from the current row of row, reading columns by position (column 0 is
    // the row's id). Texts read from the row must be copied: they live only until the next row.
    virtual void load(const RowSet& row) = 0;
};

}  // namespace foundation
