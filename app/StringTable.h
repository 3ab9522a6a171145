#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app {

// The texts of one language, read from a ".lng" file and looked up by key (an IDS_ name).
//
// Each line is trimmed: everything from its first CR on is dropped, then spaces (32 only, tabs
// stay) at both ends. Empty lines and lines beginning with ";" are skipped. A line holding "["
// is a key line: the key is the text up to the next "]", and a line without one is ignored. Any
// other line holding a double quote is a value line: the text up to the next double quote, or,
// without one, the rest of the line and each following line (trimmed, ";" and "[" being text
// there) joined by "\n" up to the first double quote of a later line. A value is stored under
// the key line before it; after each value the key is forgotten, so a value without a key and a
// key without a value store nothing. An unterminated value is dropped; a later value of a key
// replaces the earlier one.
//
// Texts are UTF-8, each invalid sequence stored as U+FFFD, so every later conversion is safe; a
// leading BOM is skipped. Keys compare exactly.
class StringTable {
public:
    // The text that stands for a missing key.
    static constexpr std::string_view kMissing = "####";

    virtual ~StringTable() = default;

    // Past this a language file is not one: it is refused rather than read whole.
    static constexpr std::size_t kMaxFileBytes = 16 << 20;

    // Empties the table, then reads the file; false (and an empty table) when it cannot be read.
    // Anything but a regular file is refused without waiting, with a trace.
    virtual bool load(const std::string& path);
    virtual void clear() { _texts.clear(); }
    // Empties the table, then reads text as the content of a file.
    void parse(std::string_view text);

    // As load and parse, keeping only the given keys: what a look at a file's own description
    // needs, without storing every text.
    bool load(const std::string& path, std::initializer_list<std::string_view> onlyKeys);
    void parse(std::string_view text, std::initializer_list<std::string_view> onlyKeys);

    // The text of key, or "####"; the reference stays valid until the table is loaded, parsed
    // or cleared again.
    const std::string& getString(std::string_view key) const;
    std::size_t size() const { return _texts.size(); }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    bool read(const std::string& path, std::initializer_list<std::string_view> onlyKeys);
    void store(std::string_view key, std::string&& value, std::initializer_list<std::string_view> onlyKeys);

    std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> _texts;
};

// A language text with its "%s" token replaced by value; never used as a printf format, since
// the text comes from a file and the value from outside.
std::string substituteToken(std::string_view pattern, std::string_view value);
// The same with several values, which fill the "%s" tokens left to right in one pass: a value
// is never read again as a token. Tokens beyond the values stay; values beyond the tokens are
// dropped.
std::string substituteToken(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace app
