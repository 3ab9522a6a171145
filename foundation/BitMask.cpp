/*
 * Writes the mask as binary text, highest bit first, so value 5 ends in 0101.
 */
#include "foundation/BitMask.h"

namespace foundation {

void BitMask32::toString(IFormatable& sink) const {
    char digits[33];
    for (int i = 0; i < 32; ++i) {
        digits[i] = isSet(static_cast<unsigned>(31 - i)) ? '1' : '0';
    }
    digits[32] = '\0';
    sink.format("0b%s", digits);
}

}  // namespace foundation
