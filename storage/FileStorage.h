#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/Storage.h"
#include "storage/pager/AutoIncreasingFreePageAllocator.h"
#include "storage/transaction/ITransactionHandler.h"

namespace storage {

// A storage in a container file: the superblock at byte 0, the file growing as pages are
// added, no journal, and no storage log in its LOG track.
class FileStorage final : public Storage {
public:
    // The page size of this system's containers, which bounds the growth of a container.
    static constexpr std::uint64_t kContainerPageSize = 524288;

    FileStorage();
    ~FileStorage() override;

    // The one-argument open checks only (mode 0).
    bool openForWriting(const std::string& path) override {
        return open(path, StorageAccess::WritableIfPossible, 0);
    }
    // Records the size and, above 4096 bytes, the page limit it allows.
    void setStorageSize(std::uint64_t size);

    std::unique_ptr<IoBackend> openHandle(const std::string& path, bool readOnly) override;
    std::uint64_t storageOffset() override { return 0; }
    // statx's direct-I/O offset alignment of the file, 512 when none is reported, 1024 on a
    // network file system.
    std::uint32_t ioMinBlockSize() override;
    IFreePageAllocator& freePageAllocator() override { return _allocator; }
    std::uint64_t storageSize() override { return _storageSize; }
    ITransactionHandler& transactionHandler() override { return _handler; }
    std::unique_ptr<IOverwritePreparer> createOverwritePreparer() override;

    AutoIncreasingFreePageAllocator& allocator() { return _allocator; }

    // The I/O block of a path, as ioMinBlockSize answers it.
    static std::uint32_t ioBlockSizeOf(const std::string& path);

protected:
    bool isRegionSizeKnown() override { return _storageSize != 0; }

private:
    std::uint64_t _storageSize = 0;
    AutoIncreasingFreePageAllocator _allocator;
    NullTransactionHandler _handler;
    std::uint32_t _ioBlockSize = 0;
    std::string _ioBlockPath;
};

}  // namespace storage
