#pragma once

#include <cstdint>

#include "foundation/DateTime.h"
#include "foundation/UniqueID.h"

namespace storage {

// The wall clock and the random numbers of the storage engine: format times, boot times,
// page and super checksums and storage IDs come from here and nowhere else, so that a test
// that installs its own environment gets reproducible images. The default reads
// foundation::DateTime and netkit::Random.
class StorageEnvironment {
public:
    virtual ~StorageEnvironment() = default;

    virtual foundation::DateTime now();
    virtual foundation::DateTime utcNow();
    virtual std::uint32_t random();

    // A new identifier made of four random values.
    foundation::UniqueID newUniqueId();

    // The installed environment (the default one unless a test installed another).
    static StorageEnvironment& current();
    // Installs one (nullptr: the default) and answers the one it replaces. The environment
    // must outlive its installation.
    static StorageEnvironment* install(StorageEnvironment* environment);
};

// Installs an environment for its own lifetime, then puts the previous one back.
class ScopedStorageEnvironment {
public:
    explicit ScopedStorageEnvironment(StorageEnvironment& environment)
        : _previous(StorageEnvironment::install(&environment)) {}
    ~ScopedStorageEnvironment() { StorageEnvironment::install(_previous); }
    ScopedStorageEnvironment(const ScopedStorageEnvironment&) = delete;
    ScopedStorageEnvironment& operator=(const ScopedStorageEnvironment&) = delete;

private:
    StorageEnvironment* _previous;
};

}  // namespace storage
