#include "app/StringTable.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "foundation/Utf8.h"

namespace app {

namespace {

// Up to the first CR, then without spaces (32 only) at both ends.
std::string_view trimLine(std::string_view line) {
    line = line.substr(0, line.find('\r'));
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

const std::string& missingText() {
    static const std::string missing(StringTable::kMissing);
    return missing;
}

}  // namespace

bool StringTable::load(const std::string& path) {
    clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return false;
    }
    parse(text);
    return true;
}

void StringTable::parse(std::string_view raw) {
    clear();
    // Mending the whole text first is the same as mending each value: no invalid sequence can
    // swallow a quote, a bracket or a line end, which are single ASCII bytes.
    const std::string repaired = foundation::repairUtf8(raw);
    std::string_view text = repaired;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::optional<std::string> key;
    std::optional<std::string> openValue;  // a value whose closing quote is still to come
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimLine(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (openValue) {
            const std::size_t quote = line.find('"');
            openValue->append("\n").append(line.substr(0, quote));
            if (quote != std::string_view::npos) {
                if (key) {
                    _texts.insert_or_assign(std::move(*key), std::move(*openValue));
                }
                key.reset();
                openValue.reset();
            }
            continue;
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (const std::size_t open = line.find('['); open != std::string_view::npos) {
            const std::size_t close = line.find(']', open + 1);
            if (close != std::string_view::npos) {
                key = std::string(line.substr(open + 1, close - open - 1));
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
            _texts.insert_or_assign(std::move(*key), std::string(line.substr(first + 1, second - first - 1)));
        }
        key.reset();
    }
}

const std::string& StringTable::getString(std::string_view key) const {
    const auto found = _texts.find(key);
    return found == _texts.end() ? missingText() : found->second;
}

}  // namespace app
