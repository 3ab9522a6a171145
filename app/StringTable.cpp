/*
 * Builds a table of language texts from a file or a string, looks texts up by key and fills "%s"
 * tokens. Both load forms end in read, which fetches the whole file and hands it to parse. parse
 * walks the lines, remembering the last key and any value still open, and passes each finished
 * pair to store, where the key filter is applied. An empty filter keeps every key.
 */
#include "app/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"

namespace app {

namespace {

// Up to the first CR, then without spaces (32 only) at both ends.
std::string_view trimLine(std::string_view line) {
    line = line.substr(0, line.find('\r'));
    const std::size_t first = line.find_first_not_of(' ');
    // Nothing but spaces, or nothing at all: leave before npos enters the length below.
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// getString returns a reference, so the fallback needs a string that outlives the call.
const std::string& missingText() {
    static const std::string missing(StringTable::kMissing);
    return missing;
}

}  // namespace

bool StringTable::load(const std::string& path) {
    return read(path, {});
}

bool StringTable::load(const std::string& path, std::initializer_list<std::string_view> onlyKeys) {
    return read(path, onlyKeys);
}

void StringTable::parse(std::string_view text) {
    parse(text, {});
}

void StringTable::store(std::string_view key, std::string&& value,
                        std::initializer_list<std::string_view> onlyKeys) {
    if (onlyKeys.size() != 0 && std::find(onlyKeys.begin(), onlyKeys.end(), key) == onlyKeys.end()) {
        return;
    }
    // Looking up by view first means a key string is built only for a new key.
    if (const auto found = _texts.find(key); found != _texts.end()) {
        found->second = std::move(value);
    } else {
        _texts.emplace(std::string(key), std::move(value));
    }
}

bool StringTable::read(const std::string& path, std::initializer_list<std::string_view> onlyKeys) {
    // Done before the file is touched, so a failed load cannot leave the texts of the previous
    // language behind.
    clear();
    std::string text;
    try {
        text = foundation::readOutsideFile(path, kMaxFileBytes);
    } catch (const foundation::SystemException& failure) {
        // A file that does not exist is an ordinary answer and leaves no trace; every other system
        // failure is traced.
        if (failure.getCode() != ENOENT) {
            foundation::traceObject("StringTable", &failure);
        }
        return false;
    }
    parse(text, onlyKeys);
    return true;
}

void StringTable::parse(std::string_view raw, std::initializer_list<std::string_view> onlyKeys) {
    clear();
    // Mending the whole text first is the same as mending each value: no invalid sequence can
    // swallow a quote, a bracket or a line end, which are single ASCII bytes.
    std::string repaired;
    // May be pointed at repaired below, which is declared out here because text and key keep
    // viewing it until the loop ends.
    std::string_view text = raw;
    if (!foundation::isValidUtf8(raw)) {
        repaired = foundation::repairUtf8(raw);
        text = repaired;
    }
    // Left in place, the mark would hide a ";" at the start of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::optional<std::string_view> key;   // points into text
    std::optional<std::string> openValue;  // a value whose closing quote is still to come
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimLine(text.substr(0, end));
        // A last line without "\n" takes all that remains, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (openValue) {
            const std::size_t quote = line.find('"');
            // Without a quote the whole line is taken. A line "One (quote still open) followed by
            // two" gives One, a line feed, then two.
            openValue->append("\n").append(line.substr(0, quote));
            if (quote != std::string_view::npos) {
                // An open value without a key is still read to its closing quote, so its lines are
                // not mistaken for keys.
                if (key) {
                    store(*key, std::move(*openValue), onlyKeys);
                }
                key.reset();
                openValue.reset();
            }
            continue;
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        // Tested before the quotes, so a value line such as "Press [F1]" counts as a key line and
        // makes F1 the pending key. Without a "]" the earlier key stays pending.
        if (const std::size_t open = line.find('['); open != std::string_view::npos) {
            const std::size_t close = line.find(']', open + 1);
            if (close != std::string_view::npos) {
                key = line.substr(open + 1, close - open - 1);
            }
            continue;
        }
        const std::size_t first = line.find('"');
        if (first == std::string_view::npos) {
            continue;
        }
        const std::size_t second = line.find('"', first + 1);
        if (second == std::string_view::npos) {
            openValue = std::string(line.substr(first + 1));
            continue;
        }
        if (key) {
            store(*key, std::string(line.substr(first + 1, second - first - 1)), onlyKeys);
        }
        key.reset();
    }
}

const std::string& StringTable::getString(std::string_view key) const {
    const auto found = _texts.find(key);
    return found == _texts.end() ? missingText() : found->second;
}

std::string substituteToken(std::string_view pattern, std::string_view value) {
    const std::size_t at = pattern.find("%s");
    if (at == std::string_view::npos) {
        return std::string(pattern);
    }
    std::string out(pattern.substr(0, at));
    out += value;
    out += pattern.substr(at + 2);
    return out;
}

std::string substituteToken(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    std::size_t from = 0;
    while (value != values.end()) {
        // Only the pattern is searched, from behind the last token: "%s of %s" with 3 and 9 gives
        // "3 of 9", and a value containing "%s" is copied as it is.
        const std::size_t at = pattern.find("%s", from);
        if (at == std::string_view::npos)
            break;
        out += pattern.substr(from, at - from);
        out += *value++;
        from = at + 2;
    }
    // from is at most the pattern's length, so substr cannot throw; after a token at the very end
    // it adds nothing.
    out += pattern.substr(from);
    return out;
}

}  // namespace app
