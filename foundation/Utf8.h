#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The project's one place that mends and cuts UTF-8 text. Texts from files, recorders and users
// are repaired once where they come in, so every later conversion (to QString, to UTF-16) is
// safe; the cuts keep whole characters, so a limit never leaves half of one behind.

// The text with each maximal invalid subsequence (a truncated or overlong sequence, an encoded
// UTF-16 surrogate, a value above U+10FFFF, a stray continuation byte) replaced by one U+FFFD,
// as Python's bytes.decode("utf-8", "replace") does. Valid text comes back unchanged.
std::string repairUtf8(std::string_view text);

// True when the whole text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// The longest prefix of repaired text of at most maxBytes bytes that ends at a character
// boundary.
std::string_view cutUtf8Bytes(std::string_view text, std::size_t maxBytes);

// The longest prefix of repaired text whose UTF-16 form has at most maxUnits units: a character
// above U+FFFF counts two units and is never split from its pair.
std::string_view cutUtf16Units(std::string_view text, std::size_t maxUnits);

// The characters of repaired text: its bytes that do not continue a sequence, so a column
// padded by this count lines up however many bytes each character takes.
std::size_t countCodePoints(std::string_view text);

}  // namespace foundation
