#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace app {

// The programs' start-up file, app.ini: UTF-8 text of "[section]" headers and "key=value" lines,
// read with the rules of the platform's profile reader that the programs were written against.
//
// A leading BOM is skipped; lines end at LF, a CR before it is dropped. A key line splits at its
// first "=", and key and value lose their spaces and tabs at both ends; a value wholly enclosed
// in matching double or single quotes loses them. Lines whose first non-blank character is ";"
// and lines without "=" are skipped. Section and key names match without regard to ASCII case;
// the first section of a name wins, and so does the first key within it.
class IniFile {
public:
    // Past this an app.ini is not one: it is refused rather than read whole.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // Replaces what was read before. False when the file cannot be read; the file then reads as
    // empty. Anything but a regular file (a FIFO, a device, a folder) is refused without
    // waiting, with a trace.
    bool load(const std::string& path);
    // Parses text as the content of a file.
    void parse(std::string_view text);

    // The value of key in section, or fallback when either is missing.
    std::string getString(std::string_view section, std::string_view key, std::string_view fallback) const;

private:
    // Lower-cased section name -> lower-cased key -> value.
    std::map<std::string, std::map<std::string, std::string>> _sections;
};

}  // namespace app
