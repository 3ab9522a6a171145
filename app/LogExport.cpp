#include "app/LogExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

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

void appendPadded(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    const std::size_t characters = foundation::countCodePoints(text);
    if (characters < width) {
        line.append(width - characters, ' ');
    }
    line += ' ';
}

std::string textForm(std::span<const LogExportColumn> columns,
                     std::span<const std::vector<std::string>> rows) {
    std::string out;
    std::string spare;
    out.append(kRuleLength, '=').append("\r\n");
    out.append(5, ' ');
    for (const LogExportColumn& column : columns) {
        appendPadded(out, repaired(column.title, spare), column.width);
    }
    out += "\r\n";
    out.append(kRuleLength, '-').append("\r\n");
    int number = 0;
    for (const std::vector<std::string>& row : rows) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%4d ", ++number);
        out += prefix;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            appendPadded(out, i < row.size() ? repaired(row[i], spare) : std::string_view(),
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
