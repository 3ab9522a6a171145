#include "app/LogExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/CsvWriter.h"
#include "app/StringTable.h"
#include "foundation/Utf8.h"

namespace app {

namespace {

constexpr std::size_t kRuleLength = 129;

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Valid text is passed through without a copy of its own.
std::string_view repaired(std::string_view text, std::string& spare) {
    if (foundation::isValidUtf8(text)) {
        return text;
    }
    spare = foundation::repairUtf8(text);
    return spare;
}

// A field of the text form holds no control character, so that a sender's text can neither end
// its line nor start a forged one: C0 controls, DEL and C1 controls become visible escapes.
// Expects valid UTF-8; text without controls is passed through without a copy.
std::string_view withoutControls(std::string_view text, std::string& spare) {
    const auto isControl = [](std::string_view rest) {
        const auto byte = static_cast<unsigned char>(rest[0]);
        return byte < 0x20 || byte == 0x7F ||
               (byte == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) < 0xA0);
    };
    std::size_t at = 0;
    while (at < text.size() && !isControl(text.substr(at))) {
        ++at;
    }
    if (at == text.size()) {
        return text;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string escaped(text.substr(0, at));
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (!isControl(text.substr(at))) {
            escaped += text[at++];
        } else if (byte == '\r') {
            escaped += "\\r";
            ++at;
        } else if (byte == '\n') {
            escaped += "\\n";
            ++at;
        } else if (byte == '\t') {
            escaped += "\\t";
            ++at;
        } else if (byte == 0xC2) {
            const auto code = static_cast<unsigned char>(text[at + 1]);
            escaped += "\\u00";
            escaped += kDigits[code >> 4];
            escaped += kDigits[code & 15];
            at += 2;
        } else {
            escaped += "\\x";
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 15];
            ++at;
        }
    }
    spare = std::move(escaped);
    return spare;
}

void appendPadded(std::string& line, std::string_view text, std::size_t characters, std::size_t width) {
    line += text;
    if (characters < width) {
        line.append(width - characters, ' ');
    }
    line += ' ';
}

// Printable ASCII is valid UTF-8 without controls, one character a byte: most of a log's texts
// are, and they are checked in one pass instead of three.
bool isPrintableAscii(std::string_view text) {
    bool printable = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        printable &= byte >= 0x20 && byte < 0x7F;
    }
    return printable;
}

// One field as the text form writes it (repaired, then without controls), padded.
void appendTextField(std::string& line, std::string_view text, std::size_t width, std::string& repairSpare,
                     std::string& escapeSpare) {
    if (isPrintableAscii(text)) {
        appendPadded(line, text, text.size(), width);
        return;
    }
    const std::string_view field = withoutControls(repaired(text, repairSpare), escapeSpare);
    appendPadded(line, field, foundation::countCodePoints(field), width);
}

// The rows' texts however the caller holds them: a row's column i, empty past its end.
class RowTexts {
public:
    explicit RowTexts(std::span<const std::vector<std::string>> rows) : _rows(rows) {}
    RowTexts(std::span<const std::string> cells, std::size_t width)
        : _cells(cells), _width(width), _count(width == 0 ? 0 : cells.size() / width) {}

    std::size_t size() const { return _width == 0 ? _rows.size() : _count; }
    std::string_view text(std::size_t row, std::size_t column) const {
        if (_width != 0) {
            return _cells[row * _width + column];
        }
        const std::vector<std::string>& texts = _rows[row];
        return column < texts.size() ? std::string_view(texts[column]) : std::string_view();
    }

private:
    std::span<const std::vector<std::string>> _rows;
    std::span<const std::string> _cells;
    std::size_t _width = 0;
    std::size_t _count = 0;
};

std::string textForm(std::span<const LogExportColumn> columns, const RowTexts& rows) {
    std::string out;
    std::string spare;
    std::string escapeSpare;
    std::size_t lineWidth = 5;
    for (const LogExportColumn& column : columns) {
        lineWidth += column.width + 1;
    }
    out.reserve((rows.size() + 5) * (lineWidth + 2) + 3 * (kRuleLength + 2));
    out.append(kRuleLength, '=').append("\r\n");
    out.append(5, ' ');
    for (const LogExportColumn& column : columns) {
        appendTextField(out, column.title, column.width, spare, escapeSpare);
    }
    out += "\r\n";
    out.append(kRuleLength, '-').append("\r\n");
    for (std::size_t row = 0; row < rows.size(); ++row) {
        char prefix[16];
        const int length = std::snprintf(prefix, sizeof prefix, "%4d ", static_cast<int>(row + 1));
        out.append(prefix, static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            appendTextField(out, rows.text(row, i), columns[i].width, spare, escapeSpare);
        }
        out += "\r\n";
    }
    out.append(kRuleLength, '=').append("\r\n");
    return out;
}

// One line of CSV as CsvWriter writes it, each field repaired first.
template <class Field>
void appendCsvRow(std::string& out, std::size_t count, const Field& field) {
    if (count == 1 && field(0).empty()) {
        out += "\"\"\r\n";
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ',';
        }
        const std::string_view text = field(i);
        if (isPrintableAscii(text) && text.find_first_of(",\"") == std::string_view::npos) {
            out += text;
        } else if (foundation::isValidUtf8(text)) {
            out += CsvWriter::escape(text);
        } else {
            out += CsvWriter::escape(foundation::repairUtf8(text));
        }
    }
    out += "\r\n";
}

std::string csvForm(std::span<const LogExportColumn> columns, const RowTexts& rows) {
    std::string out;
    out.reserve((rows.size() + 1) * (columns.size() * 16 + 2));
    appendCsvRow(out, columns.size(),
                 [&columns](std::size_t i) { return std::string_view(columns[i].title); });
    for (std::size_t row = 0; row < rows.size(); ++row) {
        appendCsvRow(out, columns.size(), [&rows, row](std::size_t i) { return rows.text(row, i); });
    }
    return out;
}

// 0, or the errno value of the write that failed.
int writeWhole(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

LogExportException::LogExportException(const std::string& path, int code, std::source_location where) noexcept
    : Exception("LogExportException", code, path + ": " + std::strerror(code), where) {}

LogExportForm exportFormOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return LogExportForm::None;
    }
    const std::string extension = asciiLower(name.substr(dot + 1));
    if (extension == "txt") {
        return LogExportForm::Text;
    }
    if (extension == "csv") {
        return LogExportForm::Csv;
    }
    return LogExportForm::None;
}

namespace {

void writeRows(const std::string& path, LogExportForm form, std::span<const LogExportColumn> columns,
               const RowTexts& rows) {
    if (form == LogExportForm::None) {
        return;
    }
    const std::string content =
        form == LogExportForm::Text ? textForm(columns, rows) : csvForm(columns, rows);
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        throw LogExportException(path, errno);
    }
    int error = writeWhole(descriptor, content);
    // mkstemp makes the file private; an export is an ordinary file of the user's.
    if (error == 0 && ::fchmod(descriptor, 0644) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw LogExportException(path, error);
    }
}

}  // namespace

void writeLogExport(const std::string& path, LogExportForm form, std::span<const LogExportColumn> columns,
                    std::span<const std::vector<std::string>> rows) {
    writeRows(path, form, columns, RowTexts(rows));
}

void writeLogExportCells(const std::string& path, LogExportForm form,
                         std::span<const LogExportColumn> columns, std::span<const std::string> cells) {
    if (columns.empty() || cells.size() % columns.size() != 0) {
        throw LogExportException(path, EINVAL);
    }
    writeRows(path, form, columns, RowTexts(cells, columns.size()));
}

std::string logExportFilter(const StringTable& texts) {
    return texts.getString("IDS_TEXT_FILES") + " (*.txt);;" + texts.getString("IDS_CSV_FILES") +
           " (*.csv);;" + texts.getString("IDS_ALL_FILES") + " (*.*)";
}

}  // namespace app
