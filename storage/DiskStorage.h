#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/Storage.h"
#include "storage/pager/DriveLayout.h"
#include "storage/pager/FixedSizeFreePageAllocator.h"
#include "storage/transaction/JournalingTransactionHandler.h"

namespace storage {

// A recorder's own disk read raw: its storage is the third partition of an MBR whose table the
// storage reads itself (offsets from the table, not from partition nodes, which loop devices in
// containers often lack). The free list lives on disk, every multi-place change is journaled,
// and a page that fails to write is replaced by a copy on another page.
class DiskStorage final : public Storage {
public:
    // Replacement pages tried for one failing save before its error passes on.
    static constexpr int kMaxReplacementPages = 8;
    static constexpr std::uint32_t kMinimumBlock = 512;
    static constexpr const char* kPhysicalDrivePrefix = "\\\\.\\PHYSICALDRIVE";
    static constexpr std::size_t kMaxDrives = 16;

    // Reads the drive's partition table; throws foundation::SystemException when it cannot.
    // With an opener, the table and every handle come through it.
    explicit DiskStorage(const std::string& path, HandleOpener opener = {});
    ~DiskStorage() override;

    void format(const FormatParameters& parameters) override;
    bool isValid() override { return isRecorderDisk() && Storage::isValid(); }
    bool registerBadPage(Page& page, bool inTransaction) override;

    std::unique_ptr<IoBackend> openHandle(const std::string& path, bool readOnly) override;
    std::uint64_t storageOffset() override;
    std::uint32_t ioMinBlockSize() override;
    IFreePageAllocator& freePageAllocator() override { return _allocator; }
    std::uint64_t storageSize() override;
    ITransactionHandler& transactionHandler() override { return _handler; }
    std::unique_ptr<IOverwritePreparer> createOverwritePreparer() override;

    const DriveLayout& driveLayout() const { return _layout; }
    FixedSizeFreePageAllocator& allocator() { return _allocator; }
    JournalingTransactionHandler& handler() { return _handler; }
    // The table passes the recorder-disk test and partition 3 lies inside the drive.
    bool isRecorderDisk() const;

    static bool isStorageDrive(const std::string& path);
    static std::uint64_t storageSize(const std::string& path);
    // Appends every recorder disk among the drives; answers the list's size.
    static std::size_t findStorageDrives(std::vector<std::string>& list);
    // The whole disks of the machine (/sys/block), or the list that replaces them.
    static std::vector<std::string> drives();
    // Replaces the drive list (std::nullopt: the machine's again).
    static void setDriveList(std::optional<std::vector<std::string>> drives);
    // "\\.\PHYSICALDRIVEn" names the n-th drive; other paths stay.
    static std::string resolveDrivePath(const std::string& path);

protected:
    bool isRegionSizeKnown() override { return true; }

private:
    struct Geometry {
        std::uint32_t sectorSize = 512;
        std::uint64_t deviceSize = 0;
    };
    void readLayout();
    static Geometry geometryOf(IoBackend& handle);
    static Geometry geometryOf(const std::string& path);
    // The answer for the caller once the copy is in place; nothing when this page failed too.
    // listed: the failed page is still recorded free and leaves the list in the same transaction
    // that records it in the register.
    std::optional<bool> replaceBadPage(Page& page, std::uint32_t number, bool listed);

    std::string _drivePath;
    DriveLayout _layout;
    Geometry _geometry;
    FixedSizeFreePageAllocator _allocator;
    JournalingTransactionHandler _handler;
};

}  // namespace storage
