/*
 * Turns the edition text into a code by its place in a name table and keeps that code together
 * with the object the factory makes of it. init sets the pair and reset clears it.
 */
#include "app/oem/OemIdentifier.h"

#include <algorithm>
#include <array>

#include "foundation/Exception.h"

namespace app {

namespace {

// The order must match OemCode, since codeOf adds the index to the first code: PELTA, at index 4,
// gives 0x105.
constexpr std::array<std::string_view, 8> kOemNames = {"BLANK11", "BLANK12", "HOLVANTE", "ZORPA",
                                                       "PELTA",   "RUV",     "QX",       "KARVO"};

// Sizes are compared first because std::equal reads b for the whole length of a. Only ASCII
// letters are folded.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto upper = [](char c) {
                   return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
               };
               return upper(x) == upper(y);
           });
}

}  // namespace

OemIdentifier& OemIdentifier::getInstance() {
    return foundation::getInstance<OemIdentifier>();
}

std::uint32_t OemIdentifier::codeOf(std::string_view oemText) {
    for (std::size_t i = 0; i < kOemNames.size(); ++i) {
        if (equalsIgnoringCase(oemText, kOemNames[i])) {
            return static_cast<std::uint32_t>(kOemBLANK11 + i);
        }
    }
    return 0;
}

void OemIdentifier::init(AbstractOemFactory& factory, std::string_view oemText) {
    const std::uint32_t code = codeOf(oemText);
    if (code == 0) {
        throw foundation::Exception("Exception", 0, "OEM undefined");
    }
    // Done before _code is set, so a factory that throws leaves both members unchanged.
    _oem = factory.create(code);
    _code = code;
}

void OemIdentifier::reset() {
    _code = 0;
    _oem.reset();
}

}  // namespace app
