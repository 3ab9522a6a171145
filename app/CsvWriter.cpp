#include "app/CsvWriter.h"

namespace app {

std::string CsvWriter::escape(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

template <class Fields>
void CsvWriter::writeFields(const Fields& fields) {
    // A row of one empty field would be an empty line, which readers take for no field at all.
    if (fields.size() == 1 && std::string_view(*fields.begin()).empty()) {
        _out << "\"\"\r\n";
        return;
    }
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) {
            _out << ',';
        }
        first = false;
        _out << escape(field);
    }
    _out << "\r\n";
}

void CsvWriter::writeRow(std::span<const std::string> fields) {
    writeFields(fields);
}

void CsvWriter::writeRow(std::initializer_list<std::string_view> fields) {
    writeFields(fields);
}

}  // namespace app
