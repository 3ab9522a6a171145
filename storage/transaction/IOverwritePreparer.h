#pragma once

#include <cstdint>

namespace storage {

class FreePageList;
class Storage;

// What the media track asks, on a full storage, which of its pages may go.
class IOverwritePreparer {
public:
    virtual ~IOverwritePreparer() = default;
    // Binds to the storage with a ring of depth prepared pages.
    virtual void begin(Storage& storage, std::uint32_t depth) = 0;
    virtual void reset() = 0;
    // Reads one more page ahead, when the ring has room.
    virtual void prefetch() = 0;
    // No preparer gives this slot a meaning.
    virtual std::uint32_t reserved(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
    // Fills freePages with the track's pages whose items all precede itemId; answers the page
    // that becomes the track's first, 0 for none.
    virtual std::uint32_t complete(std::uint64_t itemId, FreePageList& freePages) = 0;
};

// The preparer of container files: knows nothing, so the media track searches itself.
class NullOverwritePreparer final : public IOverwritePreparer {
public:
    void begin(Storage&, std::uint32_t) override {}
    void reset() override {}
    void prefetch() override {}
    std::uint32_t complete(std::uint64_t, FreePageList&) override { return 0; }
};

}  // namespace storage
