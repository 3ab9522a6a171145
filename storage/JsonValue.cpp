/*
 * Turns forgiving JSON text into values that decode on demand. parse() has compact() strip the
 * whole document, then wraps what is left in one undecoded root node. Accessors that need content
 * go through decoded(), which splits an array or object by one level and gives each child its type
 * and its own copy of its text through fromText(); the children stay undecoded until they are read
 * in turn. Nodes are shared by pointer, so decoded() swaps a shared node for a private copy before
 * changing it. The splitting helpers skip no whitespace and rely on compact() for that.
 */
#include "storage/JsonValue.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace storage {

// Type, name and text are set at creation; boolean, number and children mean nothing until decoded
// is set. An undecoded node has no children, so copying one copies little more than its strings.
struct JsonValue::Node {
    Type type = Type::Null;
    std::string name;
    // The compact text until decoded; then a string's decoded bytes.
    std::string text;
    bool boolean = false;
    double number = 0.0;
    bool decoded = false;
    std::vector<std::shared_ptr<Node>> children;
};

namespace {

constexpr std::string_view kJsonHexDigits = "0123456789ABCDEFabcdef";
constexpr std::string_view kJsonOctalDigits = "01234567";

bool jsonIsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool jsonIsHex(char c) {
    return kJsonHexDigits.find(c) != std::string_view::npos;
}
bool jsonIsOctal(char c) {
    return kJsonOctalDigits.find(c) != std::string_view::npos;
}

// Expects a character that passed jsonIsHex: what is neither a digit nor a to f is taken as A to
// F. For 'c' it gives 2 + 10 = 12.
int jsonHexValue(char c) {
    if (jsonIsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

// Skips digits from i; answers how many there were.
std::size_t jsonSkipDigits(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && jsonIsDigit(text[i])) {
        ++i;
    }
    return i - start;
}

// An exponent at i: e or E, an optional sign, at least one digit.
bool jsonSkipExponent(std::string_view text, std::size_t& i) {
    if (i >= text.size() || (text[i] != 'e' && text[i] != 'E')) {
        return false;
    }
    // Works on a copy of the position, so a failed match such as "1e+" leaves i at the e and the
    // caller sees unread text.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
        ++j;
    }
    if (jsonSkipDigits(text, j) == 0) {
        return false;
    }
    i = j;
    return true;
}

// Digits, at most one point and at most one exponent, to the end of the text; at least one
// digit before the exponent.
bool jsonIsDecimalTail(std::string_view text, std::size_t i, bool pointSeen) {
    std::size_t digits = jsonSkipDigits(text, i);
    if (!pointSeen && i < text.size() && text[i] == '.') {
        ++i;
        digits += jsonSkipDigits(text, i);
    }
    if (digits == 0) {
        return false;
    }
    // The result is not needed: a failed exponent leaves i short of the end, and the last test
    // then rejects the text, as with "12e" or "1.5.2".
    if (i < text.size()) {
        jsonSkipExponent(text, i);
    }
    return i == text.size();
}

bool jsonIsNumberAfterSign(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    if (text[0] == '.') {
        return jsonIsDecimalTail(text, 1, true);
    }
    if (text[0] != '0') {
        return jsonIsDigit(text[0]) && jsonIsDecimalTail(text, 0, false);
    }
    // A leading zero: alone, with a point, octal, hex, or with an exponent.
    if (text.size() == 1) {
        return true;
    }
    const char second = text[1];
    if (second == '.') {
        return text.size() == 2 || jsonIsDecimalTail(text, 2, true);
    }
    // The digit after the zero must be 1 to 7 here, so "017" passes, while "00" and "08" go on to
    // the exponent test below and fail there.
    if (second >= '1' && second <= '7') {
        return text.substr(2).find_first_not_of(kJsonOctalDigits) == std::string_view::npos;
    }
    if (second == 'x') {
        return text.substr(2).find_first_not_of(kJsonHexDigits) == std::string_view::npos;
    }
    std::size_t i = 1;
    return jsonSkipExponent(text, i) && i == text.size();
}

// Walks compact text the way the splitter must: strings (with their escapes) and nested
// brackets hide commas and colons. Calls visit(i) for each byte at the top level.
template <typename Visit>
void jsonWalkTopLevel(std::string_view text, Visit visit) {
    // One count serves both bracket kinds, and quotes and brackets themselves are not visited. In
    // "a:[1,2],b" the visits are to the a, the colon, the second comma and the b.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                ++depth;
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                if (depth == 0) {
                    visit(i);
                }
                break;
        }
    }
}

// Gives one piece more than there are top-level commas: empty text gives one empty piece, and
// "1,2," gives "1", "2" and an empty piece. The pieces are views into text, which must outlive
// them.
std::vector<std::string_view> jsonSplitTopLevel(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    jsonWalkTopLevel(text, [&](std::size_t i) {
        if (text[i] == ',') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    });
    pieces.push_back(text.substr(start));
    return pieces;
}

std::size_t jsonFirstTopLevelColon(std::string_view text) {
    std::size_t found = std::string_view::npos;
    jsonWalkTopLevel(text, [&](std::size_t i) {
        if (found == std::string_view::npos && text[i] == ':') {
            found = i;
        }
    });
    return found;
}

// Judges strings, arrays and objects by their first and last byte alone; decoded() finds out later
// whether an array or object splits. Text that fits no form, empty text included, is null.
JsonValue::Type jsonTypeOfText(std::string_view text) {
    using Type = JsonValue::Type;
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return Type::String;
    }
    if (text == "true" || text == "false") {
        return Type::Bool;
    }
    if (text == "null") {
        return Type::Null;
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return Type::Array;
    }
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        return Type::Object;
    }
    return JsonValue::isNumberText(text) ? Type::Number : Type::Null;
}

// Takes the sign off first because from_chars does not accept a plus. When the number is out of
// range from_chars leaves value alone, so "1e999" reads as 0.
double jsonDecimalValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return negative ? -value : value;
}

}  // namespace

// Copies plain bytes and turns each escape into one byte. The first and last byte are dropped
// without a look at them, so the text must come with its quotes. A backslash at the very end is
// kept, and an escape that lacks its digits gives just its letter: \xZ1 becomes xZ1.
std::string decodeJsonString(std::string_view text) {
    if (text.size() >= 2) {
        text = text.substr(1, text.size() - 2);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const char e = text[++i];
        // i is on the escape letter, so i + 1 is at most the text's length and substr cannot
        // throw. The cases below add only the digits they use to i.
        const std::string_view rest = text.substr(i + 1);
        switch (e) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'x':
                if (rest.size() >= 2 && jsonIsHex(rest[0]) && jsonIsHex(rest[1])) {
                    out.push_back(static_cast<char>(jsonHexValue(rest[0]) * 16 + jsonHexValue(rest[1])));
                    i += 2;
                } else {
                    out.push_back(e);
                }
                break;
            case 'u':
                // Four hex digits give one byte, made of the last two.
                if (rest.size() >= 4 && jsonIsHex(rest[0]) && jsonIsHex(rest[1]) && jsonIsHex(rest[2]) &&
                    jsonIsHex(rest[3])) {
                    out.push_back(static_cast<char>(jsonHexValue(rest[2]) * 16 + jsonHexValue(rest[3])));
                    i += 4;
                } else {
                    out.push_back(e);
                }
                break;
            default:
                if (jsonIsOctal(e) && rest.size() >= 2 && jsonIsOctal(rest[0]) && jsonIsOctal(rest[1])) {
                    // Three octal digits reach 511, so the value is cut to one byte: \101 gives 64
                    // + 0 + 1 = 65, and \777 gives 511 % 256 = 255.
                    const int value = (e - '0') * 64 + (rest[0] - '0') * 8 + (rest[1] - '0');
                    out.push_back(static_cast<char>(value % 256));
                    i += 2;
                } else {
                    // A quote, a backslash, a slash or any other character stands for itself.
                    out.push_back(e);
                }
                break;
        }
    }
    return out;
}

// Makes one pass, with blockEnd as the only state beside the position. Quoted strings are copied
// byte for byte; outside them whitespace is dropped and any other byte that is not printable ASCII
// ends the text. What was gathered so far is then returned, so parse() still has to check the
// outer brackets.
std::string JsonValue::compact(std::string_view document) {
    std::string out;
    out.reserve(document.size());
    std::size_t blockEnd = std::string_view::npos;  // where the open block comment's "*/" lies
    std::size_t i = 0;
    while (i < document.size()) {
        const unsigned char c = static_cast<unsigned char>(document[i]);
        if (i == blockEnd) {
            blockEnd = std::string_view::npos;
            i += 2;
            continue;
        }
        const bool inBlock = blockEnd != std::string_view::npos;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            ++i;
            continue;
        }
        if (c < 0x20 || c > 0x7E) {
            break;
        }
        // Inside the block, quotes, # and slashes are ordinary bytes, so the cases below must not
        // see them.
        if (inBlock) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            std::string literal = "\"";
            bool closed = false;
            while (j < document.size()) {
                const char b = document[j];
                // An escape is copied as its two bytes, undecoded: an escaped quote does not close
                // the literal, and decodeJsonString still finds the escape later.
                if (b == '\\') {
                    if (j + 1 >= document.size()) {
                        break;
                    }
                    literal.push_back(b);
                    literal.push_back(document[j + 1]);
                    j += 2;
                    continue;
                }
                literal.push_back(b);
                ++j;
                if (b == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                // An unterminated string ends the text where it began.
                return out;
            }
            out += literal;
            i = j;
            continue;
        }
        if (c == '#' || (c == '/' && i + 1 < document.size() && document[i + 1] == '/')) {
            const std::size_t lineEnd = document.find('\n', i);
            if (lineEnd == std::string_view::npos) {
                break;
            }
            i = lineEnd + 1;
            continue;
        }
        if (c == '/') {
            if (i + 1 < document.size() && document[i + 1] == '*') {
                const std::size_t end = document.find("*/", i + 2);
                if (end == std::string_view::npos) {
                    // An unterminated block comment ends the text.
                    break;
                }
                blockEnd = end;
                i += 2;
                continue;
            }
            // A slash that opens no comment cannot stand in compact text outside a string, so it
            // ends the text.
            break;
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

bool JsonValue::isNumberText(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    return jsonIsNumberAfterSign(text);
}

JsonValue JsonValue::fromText(std::string text, std::string name) {
    auto node = std::make_shared<Node>();
    node->type = jsonTypeOfText(text);
    node->text = std::move(text);
    node->name = std::move(name);
    return JsonValue(std::move(node));
}

// Only an object or array can be a root. A document such as "12" gives a null root that is still
// present, marked decoded because it has no text to read.
JsonValue JsonValue::parse(std::string_view document) {
    std::string text = compact(document);
    const bool object = text.size() >= 2 && text.front() == '{' && text.back() == '}';
    const bool array = text.size() >= 2 && text.front() == '[' && text.back() == ']';
    auto node = std::make_shared<Node>();
    node->type = object ? Type::Object : array ? Type::Array : Type::Null;
    if (object || array) {
        node->text = std::move(text);
    } else {
        node->decoded = true;
    }
    return JsonValue(std::move(node));
}

// Needs a non-null _node, which the accessors test first. A node is decoded at most once and by
// one level only. The returned reference points into _node and is good only as long as that node
// lives.
JsonValue::Node& JsonValue::decoded() const {
    if (_node->decoded) {
        return *_node;
    }
    // Another holder, such as the parent's child list, may have this node too. This value goes on
    // with its own copy, while the parent keeps the undecoded child.
    if (_node.use_count() > 1) {
        _node = std::make_shared<Node>(*_node);
    }
    Node& node = *_node;
    node.decoded = true;
    // A view into node.text, so the cases below must finish reading it before they overwrite or
    // clear that string.
    const std::string_view text = node.text;
    switch (node.type) {
        case Type::String:
            node.text = decodeJsonString(text);
            break;
        case Type::Bool:
            node.boolean = text == "true";
            break;
        case Type::Number:
            node.number = jsonDecimalValue(text);
            break;
        case Type::Null:
            node.text = "null";
            break;
        case Type::Array: {
            std::vector<std::shared_ptr<Node>> children;
            // Without this test "[]" would split into one empty piece and gain a null child.
            // "[1,]" does get two children, the second one null.
            if (text.size() > 2) {
                for (const std::string_view piece : jsonSplitTopLevel(text.substr(1, text.size() - 2))) {
                    // A colon at the top level belongs to an object, so it turns the whole array
                    // into null, as in [1,a:2].
                    if (jsonFirstTopLevelColon(piece) != std::string_view::npos) {
                        children.clear();
                        node.type = Type::Null;
                        node.text = "null";
                        return node;
                    }
                    if (children.empty()) {
                        children.reserve(8);
                    }
                    children.push_back(fromText(std::string(piece), {})._node);
                }
            }
            node.children = std::move(children);
            node.text.clear();
            break;
        }
        case Type::Object: {
            std::vector<std::shared_ptr<Node>> children;
            if (text.size() >= 3) {
                const auto pieces = jsonSplitTopLevel(text.substr(1, text.size() - 2));
                for (std::size_t k = 0; k < pieces.size(); ++k) {
                    const std::string_view piece = pieces[k];
                    const std::size_t colon = jsonFirstTopLevelColon(piece);
                    // Only the first piece may lack a colon: {a} gives one member named a with a
                    // null value, while {a:1,b} is null as a whole.
                    if (colon == std::string_view::npos && k > 0) {
                        // A comma with no member after it.
                        node.type = Type::Null;
                        node.text = "null";
                        return node;
                    }
                    const std::string_view nameText = piece.substr(0, colon);
                    std::string name = jsonTypeOfText(nameText) == Type::String ? decodeJsonString(nameText)
                                                                                : std::string(nameText);
                    const std::string_view valueText =
                        colon == std::string_view::npos ? std::string_view{} : piece.substr(colon + 1);
                    if (children.empty()) {
                        children.reserve(8);
                    }
                    children.push_back(fromText(std::string(valueText), std::move(name))._node);
                }
            }
            node.children = std::move(children);
            // The children hold their own copies of their text, so the parent need not keep it as
            // well.
            node.text.clear();
            break;
        }
    }
    return node;
}

JsonValue::Type JsonValue::type() const {
    if (!_node) {
        return Type::Null;
    }
    // Arrays and objects that do not split become null, which only decoding finds out.
    if (_node->type == Type::Array || _node->type == Type::Object) {
        return decoded().type;
    }
    return _node->type;
}

const std::string& JsonValue::name() const {
    static const std::string none;
    return _node ? _node->name : none;
}

// Asks decoded() before it looks at the type, so an array or object that failed to split answers
// "null", while one that did split answers with empty text.
std::string JsonValue::text() const {
    if (!_node) {
        return {};
    }
    const Node& node = decoded();
    switch (node.type) {
        case Type::String:
        case Type::Number:
        case Type::Null:
            return node.text;
        case Type::Bool:
            return node.boolean ? "true" : "false";
        case Type::Array:
        case Type::Object:
            break;
    }
    return {};
}

bool JsonValue::boolean() const {
    return _node && decoded().type == Type::Bool && decoded().boolean;
}

double JsonValue::number() const {
    return _node && decoded().type == Type::Number ? decoded().number : 0.0;
}

std::size_t JsonValue::size() const {
    return _node ? decoded().children.size() : 0;
}

// The child stays shared with this node's list, so the new value copies it before decoding while
// that list exists. An index at or past the end gives an absent value.
JsonValue JsonValue::at(std::size_t index) const {
    if (!_node) {
        return {};
    }
    const Node& node = decoded();
    return index < node.children.size() ? JsonValue(node.children[index]) : JsonValue();
}

JsonValue JsonValue::member(std::string_view name) const {
    if (!_node) {
        return {};
    }
    const Node& node = decoded();
    if (node.type != Type::Object) {
        return {};
    }
    // Searches in document order. With a repeated name, as in {a:1,a:2}, member("a") gives the 1
    // and the second is reached only through at(1).
    for (const auto& child : node.children) {
        if (child->name == name) {
            return JsonValue(child);
        }
    }
    return {};
}

}  // namespace storage
