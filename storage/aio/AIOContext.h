#pragma once

#include <cstdint>
#include <span>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace storage {

class IoBackend;

// One transfer. A fresh block names no handle, no operation and offset all ones.
struct AIOControlBlock {
    static constexpr std::uint32_t kRead = 1;
    static constexpr std::uint32_t kWrite = 2;

    IoBackend* handle = nullptr;
    std::uint32_t operation = 0;
    void* buffer = nullptr;
    std::uint64_t offset = ~std::uint64_t{0};
    std::uint32_t length = 0;
    std::uint32_t reserved = 0;
};

// The process-wide door through which the engine moves bytes. Every transfer is issued and
// finished before the next starts, so a caller sees synchronous I/O; the context keeps no
// state, and any thread may call it at once with any other.
//
// A null handle is the invalid handle: a transfer on it fails with EBADF.
class AIOContext final : public foundation::ISingleton {
public:
    static AIOContext& getInstance() { return foundation::getInstance<AIOContext>(); }

    // Performs the blocks in array order. The first that fails throws IOException naming its
    // handle, offset and length; the blocks before it are done and the later ones are never
    // issued. A read that meets the end of the data is not a failure: the bytes it could not
    // fill are zeroed, so a reused buffer never shows stale bytes. A write that moves fewer
    // bytes than asked is. The wait flag and mutex are accepted for the callers' sake and
    // change nothing: every call waits.
    void request(std::span<const AIOControlBlock> blocks, bool wait = true,
                 foundation::Mutex* mutex = nullptr);
    void read(IoBackend* handle, void* buffer, std::uint64_t offset, std::uint32_t length,
              foundation::Mutex* mutex = nullptr);
    void write(IoBackend* handle, const void* buffer, std::uint64_t offset, std::uint32_t length,
               foundation::Mutex* mutex = nullptr);

    // True exactly when the handle's size equals offset + length. A size that cannot be read
    // is traced and answers false.
    bool isEndOfFile(IoBackend* handle, std::uint64_t offset, std::uint64_t length);

private:
    friend AIOContext& foundation::getInstance<AIOContext>();
    AIOContext() = default;
};

}  // namespace storage
