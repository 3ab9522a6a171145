#pragma once

namespace foundation {

class ILoggable;

// What a LogReader fills with one page of a log: it asks for the record of each row in turn,
// from index 0 up, and has that record load the row.
class ILogContainer {
public:
    virtual ~ILogContainer() = default;

    // The record that receives the index-th row of the page being read. It must stay valid
    // while the page is read; index is below the count the reader was given.
    virtual ILoggable& itemAt(int index) = 0;
};

}  // namespace foundation
