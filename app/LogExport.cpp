#include "app/LogExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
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
std::string_view repaired(const std::string& text, std::string& spare) {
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

void appendPadded(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    const std::size_t characters = foundation::countCodePoints(text);
    if (characters < width) {
        line.append(width - characters, ' ');
    }
    line += ' ';
}

// One field as the text form writes it: repaired, then without controls.
std::string_view textField(const std::string& text, std::string& repairSpare, std::string& escapeSpare) {
    return withoutControls(repaired(text, repairSpare), escapeSpare);
}

std::string textForm(std::span<const LogExportColumn> columns,
                     std::span<const std::vector<std::string>> rows) {
    std::string out;
    std::string spare;
    std::string escapeSpare;
    out.append(kRuleLength, '=').append("\r\n");
    out.append(5, ' ');
    for (const LogExportColumn& column : columns) {
        appendPadded(out, textField(column.title, spare, escapeSpare), column.width);
    }
    out += "\r\n";
    out.append(kRuleLength, '-').append("\r\n");
    int number = 0;
    for (const std::vector<std::string>& row : rows) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%4d ", ++number);
        out += prefix;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            appendPadded(out, i < row.size() ? textField(row[i], spare, escapeSpare) : std::string_view(),
                         columns[i].width);
        }
        out += "\r\n";
    }
    out.append(kRuleLength, '=').append("\r\n");
    return out;
}

std::string csvForm(std::span<const LogExportColumn> columns,
                    std::span<const std::vector<std::string>> rows) {
    std::ostringstream out;
    CsvWriter writer(out);
    std::vector<std::string> fields(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fields[i] = foundation::repairUtf8(columns[i].title);
    }
    writer.writeRow(fields);
    for (const std::vector<std::string>& row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            fields[i] = i < row.size() ? foundation::repairUtf8(row[i]) : std::string();
        }
        writer.writeRow(fields);
    }
    return std::move(out).str();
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

void writeLogExport(const std::string& path, LogExportForm form, std::span<const LogExportColumn> columns,
                    std::span<const std::vector<std::string>> rows) {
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

std::string logExportFilter(const StringTable& texts) {
    return texts.getString("IDS_TEXT_FILES") + " (*.txt);;" + texts.getString("IDS_CSV_FILES") +
           " (*.csv);;" + texts.getString("IDS_ALL_FILES") + " (*.*)";
}

}  // namespace app
