#pragma once

#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace app {

// Writes rows of text fields as RFC 4180 CSV: fields separated by commas, each line ended by
// CRLF. A field holding a comma, a double quote, CR or LF is enclosed in double quotes with its
// own quotes doubled; every other field is written as it stands (leading spaces and UTF-8
// included), so any CSV reader gets back exactly the fields written; a row of one empty field
// is written as "" rather than as an empty line. The log exports write through it.
//
// The stream is borrowed and must outlive the writer.
class CsvWriter {
public:
    explicit CsvWriter(std::ostream& out) : _out(out) {}

    void writeRow(std::span<const std::string> fields);
    void writeRow(std::initializer_list<std::string_view> fields);

    // The field as it appears in a row.
    static std::string escape(std::string_view field);

private:
    template <class Fields>
    void writeFields(const Fields& fields);

    std::ostream& _out;
};

}  // namespace app
