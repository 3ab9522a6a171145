#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// One value of the small JSON reader that storage-group documents are read with. The reader
// is forgiving in the recorders' way: comments (#, // and the delimiters of /* */) are
// dropped, the first byte that cannot appear in compact text ends the document, a number's
// text stays as written, and anything that does not decode is null rather than an error.
//
// Decoding is lazy: a value's type is fixed when its parent is decoded, its content when it
// is first read, so a document is only split as deep as it is looked at (a deeply nested
// document costs nothing until someone walks into it). Values are shared: copying a
// JsonValue is cheap, and a shared value is copied before it is decoded, so decoding never
// changes what another holder sees. A JsonValue is used by one thread at a time.
class JsonValue {
public:
    enum class Type { Null = 0, String = 1, Number = 2, Bool = 3, Array = 4, Object = 5 };

    // An absent value: null, with empty text (what looking up a missing member gives).
    JsonValue() = default;

    // The root of a document: the compact text when it begins with "{" or "[" and ends with
    // the matching bracket, else null.
    static JsonValue parse(std::string_view document);
    // The document with whitespace and comments dropped, cut at the first byte that ends it.
    static std::string compact(std::string_view document);
    // The number test: sign, digits, one point, one exponent; also the octal and hex forms.
    static bool isNumberText(std::string_view text);

    Type type() const;
    bool isPresent() const { return _node != nullptr; }
    // A member's name; empty for anything else.
    const std::string& name() const;
    // The text form: a string's decoded bytes, a number as written, "true" or "false", "null"
    // for null; empty for arrays, objects and absent values.
    std::string text() const;
    bool boolean() const;
    // The decimal reading of the number's text: hex and octal forms read as their leading
    // decimal digits ("0x1F" is 0, "017" is 17); never infinite or NaN from a word.
    double number() const;

    // Children of an array or object, in document order; none for other types.
    std::size_t size() const;
    JsonValue at(std::size_t index) const;
    // The first member of that exact name; absent when there is none.
    JsonValue member(std::string_view name) const;

private:
    struct Node;
    explicit JsonValue(std::shared_ptr<Node> node) : _node(std::move(node)) {}
    static JsonValue fromText(std::string text, std::string name);
    Node& decoded() const;

    mutable std::shared_ptr<Node> _node;
};

// The decoded bytes of a quoted JSON string (the quotes included in text).
std::string decodeJsonString(std::string_view text);

}  // namespace storage
