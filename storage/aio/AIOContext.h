#pragma once

#include <cstdint>
#include <span>
#include <vector>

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
// finished before the next starts, so a caller sees synchronous I/O; any thread may call it at
// once with any other. Writes that do not depend on one another may instead go in one batch
// (requestTogether), or ride along with a thread's next write (Companions); that per-thread
// slot is the only state it keeps.
//
// A null handle is the invalid handle: a transfer on it fails with EBADF.
class AIOContext final : public foundation::ISingleton {
public:
    static AIOContext& getInstance() { return foundation::getInstance<AIOContext>(); }

    // Performs the blocks in array order. The first that fails throws IOException naming its
    // handle, offset and length; the blocks before it are done and the later ones are never
    // issued. A read that meets the end of the data is not a failure: the bytes past the end
    // are zeroed, so a reused buffer never shows stale bytes. A read that comes back short of
    // the end, and a write that moves fewer bytes than asked, fail with EIO. The wait flag and
    // mutex are accepted for the callers' sake and change nothing: every call waits.
    void request(std::span<const AIOControlBlock> blocks, bool wait = true,
                 foundation::Mutex* mutex = nullptr);
    void read(IoBackend* handle, void* buffer, std::uint64_t offset, std::uint32_t length,
              foundation::Mutex* mutex = nullptr);
    void write(IoBackend* handle, const void* buffer, std::uint64_t offset, std::uint32_t length,
               foundation::Mutex* mutex = nullptr);

    // Writes every block at once: they may reach the medium in any order, and all have finished
    // when it returns. Every block is a write on a handle (else IOException EBADF or EINVAL
    // before any is issued). When some fail, the first of them in array order throws
    // IOException as request does, after the others have been written.
    void requestTogether(std::span<const AIOControlBlock> blocks);

    // Writes that may reach the medium at any time before the next write this thread makes
    // through the context has finished, such as a page's items ahead of the header that must
    // follow them: that write carries them in one batch with its first block. The newest set
    // on a thread is the one carried, an older one only once the newer is gone; a set nobody
    // carried is written by issue(), or dropped by the destructor unwritten (isIssued tells
    // which).
    class Companions {
    public:
        explicit Companions(std::vector<AIOControlBlock> blocks);
        ~Companions();
        Companions(const Companions&) = delete;
        Companions& operator=(const Companions&) = delete;

        // Writes the blocks now unless a write has carried them (or they were dropped as
        // failed, which threw to that write's caller).
        void issue();
        bool isIssued() const { return _issued; }
        // Ends the set unwritten (as the destructor would) and hands back its list emptied,
        // capacity kept, for the next set.
        std::vector<AIOControlBlock> takeBlocks();

    private:
        friend class AIOContext;
        std::vector<AIOControlBlock> _blocks;
        bool _issued = false;
        Companions* _previous = nullptr;
    };

    // Writes this thread's pending companions now and alone, so that the next write is ordered
    // after them (a page's header after its items).
    static void issuePendingCompanions();

    // True exactly when the handle's size equals offset + length. A size that cannot be read
    // is traced and answers false.
    bool isEndOfFile(IoBackend* handle, std::uint64_t offset, std::uint64_t length);

private:
    friend AIOContext& foundation::getInstance<AIOContext>();
    // Empties this thread's pending set, marked issued (a failure of the batch that carries it
    // is that write's caller's to hear, and it is never written twice); answers its blocks.
    static std::span<const AIOControlBlock> takePendingCompanions();
    AIOContext() = default;
};

}  // namespace storage
