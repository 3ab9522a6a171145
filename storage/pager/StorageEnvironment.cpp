/*
 * Supplies time and randomness through one replaceable object, held in an atomic pointer where
 * null stands for the built-in default.
 */
#include "storage/pager/StorageEnvironment.h"

#include <array>
#include <atomic>
#include <cstring>

#include "kit/Random.h"

namespace storage {

namespace {

// Built on first use, which C++ makes thread-safe.
StorageEnvironment& defaultEnvironment() {
    static StorageEnvironment environment;
    return environment;
}

std::atomic<StorageEnvironment*> installed{nullptr};

}  // namespace

foundation::DateTime StorageEnvironment::now() {
    return foundation::DateTime::now();
}

foundation::DateTime StorageEnvironment::utcNow() {
    return foundation::DateTime::utcNow();
}

std::uint32_t StorageEnvironment::random() {
    return netkit::Random::instance().next();
}

// Goes through the virtual random(), so an installed environment also determines the identifiers.
// Each value fills four bytes in the machine's own byte order.
foundation::UniqueID StorageEnvironment::newUniqueId() {
    std::array<std::uint8_t, foundation::UniqueID::kSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t value = random();
        std::memcpy(bytes.data() + i, &value, 4);
    }
    return foundation::UniqueID::fromBytes(bytes);
}

StorageEnvironment& StorageEnvironment::current() {
    StorageEnvironment* environment = installed.load(std::memory_order_acquire);
    return environment != nullptr ? *environment : defaultEnvironment();
}

// The exchange swaps in one step, so the caller gets exactly the pointer it replaced; null means
// the default was in use.
StorageEnvironment* StorageEnvironment::install(StorageEnvironment* environment) {
    return installed.exchange(environment, std::memory_order_acq_rel);
}

}  // namespace storage
