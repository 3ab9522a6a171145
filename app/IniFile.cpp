/*
 * Turns ini text into a two-level map and answers lookups from it. Names are lower-cased both when
 * stored and when looked up, which is what makes matching ignore case. load and parse each start
 * by dropping the earlier content, so results of two files never mix.
 */
#include "app/IniFile.h"

#include <cerrno>
#include <set>

#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"

namespace app {

namespace {

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// locale plays no part.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Removes one pair at most; a lone quote character is shorter than 2 and stays.
std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool IniFile::load(const std::string& path) {
    _sections.clear();
    std::string text;
    try {
        text = foundation::readOutsideFile(path, kMaxFileBytes);
    } catch (const foundation::SystemException& failure) {
        // A missing file is an answer of its own; anything else is said.
        if (failure.getCode() != ENOENT) {
            foundation::traceObject("IniFile", &failure);
        }
        return false;
    }
    parse(text);
    return true;
}

void IniFile::parse(std::string_view text) {
    _sections.clear();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // Keys of a repeated section are not read: the first section of a name is the one found.
    std::map<std::string, std::string>* current = nullptr;
    std::set<std::string> seen;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final LF, end is npos, and npos + 1 would wrap to 0: nothing would be removed
        // and the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = trimBlanks(line);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                continue;
            }
            const std::string name = lowerAscii(trimBlanks(line.substr(1, close - 1)));
            // A repeated name sets current to null, so its keys are skipped rather than merged
            // into the first section.
            current = seen.insert(name).second ? &_sections[name] : nullptr;
            continue;
        }
        const std::size_t equals = line.find('=');
        // A null current also drops keys that stand before the first header.
        if (equals == std::string_view::npos || current == nullptr) {
            continue;
        }
        const std::string key = lowerAscii(trimBlanks(line.substr(0, equals)));
        // emplace keeps an existing key, so the first one wins. Trimming comes before unquoting,
        // so blanks inside the quotes survive.
        current->emplace(key, std::string(unquote(trimBlanks(line.substr(equals + 1)))));
    }
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    const auto found = _sections.find(lowerAscii(section));
    if (found == _sections.end()) {
        return std::string(fallback);
    }
    const auto value = found->second.find(lowerAscii(key));
    // A key present with nothing after its "=" gives an empty string, not the fallback.
    return value == found->second.end() ? std::string(fallback) : value->second;
}

}  // namespace app
