/*
 * Draws 32 bits from the kernel with getrandom(), repeating until all four bytes are filled.
 */
#include "kit/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "foundation/Exception.h"

namespace netkit {

std::uint32_t Random::next() {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave bytes; what is already filled stays,
            // and the loop asks for the rest.
            if (errno == EINTR) {
                continue;
            }
            throw foundation::SystemException(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    return value;
}

}  // namespace netkit
