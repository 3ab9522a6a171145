#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"

namespace app {

class StringTable;

// The two file forms the log viewers export: a framed text table and CSV.
enum class LogExportForm { None, Text, Csv };

// The form a file name asks for by its last extension, in any case: "txt" Text, "csv" Csv,
// anything else (no extension included) None.
LogExportForm exportFormOf(std::string_view path);

// One column of an export: its title and its width in characters in the text form.
struct LogExportColumn {
    std::string title;
    std::size_t width = 0;
};

// An export that could not be written; the message names the file and the system's reason.
class LogExportException : public foundation::Exception {
public:
    LogExportException(const std::string& path, int code,
                       std::source_location where = std::source_location::current()) noexcept;
};

// Writes rows (each a text per column) to path in form, as UTF-8 without a byte-order mark and
// with lines ended by CRLF. Texts that are not valid UTF-8 are written repaired (U+FFFD).
//
// Text: a line of 129 '=', the titles, a line of 129 '-', each row numbered from 1 ("%4d "),
// a line of 129 '='. The titles follow five blanks; each text is padded with blanks to its
// column's width in characters and followed by one blank, and a longer text is written whole.
// Control characters of a text (C0, DEL, C1) are written as escapes ("\r", "\n", "\t",
// "\x01", "\u0085"), so that each row is one line whatever its texts hold.
// Csv: the titles, then the rows, quoted as RFC 4180 says (CsvWriter).
//
// The file is written beside the target under a temporary name and then renamed over it, so a
// failure leaves any earlier file untouched; it throws LogExportException. Form None writes
// nothing.
void writeLogExport(const std::string& path, LogExportForm form, std::span<const LogExportColumn> columns,
                    std::span<const std::vector<std::string>> rows);
// The same file from rows laid end to end in cells, columns.size() texts a row, so that a long
// log needs no vector a row. Cells that do not fill whole rows (or no columns) write nothing and
// throw LogExportException with EINVAL.
void writeLogExportCells(const std::string& path, LogExportForm form,
                         std::span<const LogExportColumn> columns, std::span<const std::string> cells);

// The save dialog's filter for the export, in Qt's form: "<text files> (*.txt);;<CSV files>
// (*.csv);;<all files> (*.*)" from the language texts IDS_TEXT_FILES, IDS_CSV_FILES and
// IDS_ALL_FILES.
std::string logExportFilter(const StringTable& texts);

}  // namespace app
