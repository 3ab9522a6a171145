#pragma once

#include <cstdint>

#include "foundation/thread/Singleton.h"

namespace netkit {

// The process-wide source of random 32-bit numbers, drawn from the kernel's generator. It
// holds no state and takes no lock; any thread may draw.
class Random final : public foundation::ISingleton {
public:
    static Random& instance() { return foundation::getInstance<Random>(); }

    // 32 random bits. Throws SystemException when the kernel cannot supply them; never
    // answers bits it did not fill.
    std::uint32_t next();

private:
    friend Random& foundation::getInstance<Random>();
    Random() = default;
};

}  // namespace netkit
