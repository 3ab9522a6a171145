#include "storage/DiskStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "foundation/thread/Mutex.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/aio/PosixIo.h"
#include "storage/transaction/OverwritePreparer.h"
#include "storage/transaction/Transaction.h"

namespace storage {

namespace {

// The list a test puts in place of the system's drives.
struct DriveListOverride {
    foundation::LeafMutex mutex;
    std::optional<std::vector<std::string>> list GUARDED_BY(mutex);
};

DriveListOverride& driveListOverride() {
    static DriveListOverride instance;
    return instance;
}

// Letters, then nothing: sda, vdb, hdc.
bool isLettersAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= 'a' && c <= 'z'; });
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole disks among /sys/block's names: sd*, vd*, hd*, nvme<n>n<m>, mmcblk<n>.
bool isWholeDiskName(std::string_view name) {
    if (isLettersAfter(name, "sd") || isLettersAfter(name, "vd") || isLettersAfter(name, "hd")) {
        return true;
    }
    if (name.starts_with("mmcblk")) {
        return isDigits(name.substr(6));
    }
    if (name.starts_with("nvme")) {
        const std::string_view rest = name.substr(4);
        const std::size_t n = rest.find('n');
        return n != std::string_view::npos && isDigits(rest.substr(0, n)) && isDigits(rest.substr(n + 1));
    }
    return false;
}

}  // namespace

DiskStorage::DiskStorage(const std::string& path, HandleOpener opener) : _drivePath(resolveDrivePath(path)) {
    setHandleOpener(std::move(opener));
    readLayout();
}

DiskStorage::~DiskStorage() = default;

DiskStorage::Geometry DiskStorage::geometryOf(IoBackend& handle) {
    Geometry geometry;
    geometry.deviceSize = handle.size();
    if (auto* posix = dynamic_cast<PosixIo*>(&handle); posix != nullptr && posix->isBlockDevice()) {
        geometry.sectorSize = static_cast<std::uint32_t>(std::max<std::size_t>(posix->alignment(), 512));
    }
    return geometry;
}

DiskStorage::Geometry DiskStorage::geometryOf(const std::string& path) {
    Geometry geometry;
    foundation::File file(path.c_str(), foundation::File::kRead | foundation::File::kRegularOrDisk);
    geometry.deviceSize = file.size();
    struct stat info {};
    if (::fstat(file.handle(), &info) == 0 && S_ISBLK(info.st_mode)) {
        int sector = 0;
        if (::ioctl(file.handle(), BLKSSZGET, &sector) == 0 && sector > 0) {
            geometry.sectorSize = static_cast<std::uint32_t>(sector);
        }
    }
    return geometry;
}

void DiskStorage::readLayout() {
    if (handleOpener()) {
        std::unique_ptr<IoBackend> handle = handleOpener()(_drivePath, true);
        if (!handle) {
            throw foundation::SystemException(ENOENT);
        }
        _layout.read(*handle, _drivePath);
        _geometry = geometryOf(*handle);
        return;
    }
    _layout.read(_drivePath);
    _geometry = geometryOf(_drivePath);
}

bool DiskStorage::isRecorderDisk() const {
    if (!_layout.isRecorderDisk()) {
        return false;
    }
    const DriveLayoutEntry& third = _layout.entries()[2];
    const std::uint64_t end = (std::uint64_t{third.firstSector} + third.sectorCount) * _geometry.sectorSize;
    return third.sectorCount != 0 && end <= _geometry.deviceSize;
}

std::uint64_t DiskStorage::storageOffset() {
    return std::uint64_t{_layout.entries()[2].firstSector} * _geometry.sectorSize;
}

std::uint64_t DiskStorage::storageSize() {
    return std::uint64_t{_layout.entries()[2].sectorCount} * _geometry.sectorSize;
}

std::uint32_t DiskStorage::ioMinBlockSize() {
    return std::max(kMinimumBlock, _geometry.sectorSize);
}

std::unique_ptr<IoBackend> DiskStorage::openHandle(const std::string& path, bool readOnly) {
    if (!isRecorderDisk()) {
        return nullptr;
    }
    if (handleOpener()) {
        auto handle = handleOpener()(path, readOnly);
        if (!handle) {
            throw foundation::SystemException(ENOENT);
        }
        return handle;
    }
    return PosixIo::open(path, readOnly ? PosixIo::Mode::ReadOnly : PosixIo::Mode::ReadWrite,
                         ioMinBlockSize());
}

std::unique_ptr<IOverwritePreparer> DiskStorage::createOverwritePreparer() {
    return std::make_unique<OverwritePreparer>();
}

void DiskStorage::format(const FormatParameters& parameters) {
    closeHandles();
    if (!isRecorderDisk()) {
        readLayout();
    }
    setPath(_drivePath);
    openHandles(_drivePath, StorageAccess::WritableIfPossible);
    setStorageSizeFromMedium();
    Storage::format(parameters);
}

bool DiskStorage::isStorageDrive(const std::string& path) {
    const std::string resolved = resolveDrivePath(path);
    if (!foundation::File::exists(resolved.c_str())) {
        return false;
    }
    DiskStorage probe(resolved);
    return probe.isRecorderDisk();
}

std::uint64_t DiskStorage::storageSize(const std::string& path) {
    DiskStorage probe(resolveDrivePath(path));
    return probe.storageSize();
}

std::vector<std::string> DiskStorage::drives() {
    {
        DriveListOverride& chosen = driveListOverride();
        foundation::LeafLock lock(chosen.mutex);
        if (chosen.list) {
            return *chosen.list;
        }
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir("/sys/block")) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isWholeDiskName(name)) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> result;
    for (const std::string& name : names) {
        if (result.size() == kMaxDrives) {
            break;
        }
        result.push_back("/dev/" + name);
    }
    return result;
}

void DiskStorage::setDriveList(std::optional<std::vector<std::string>> drives) {
    DriveListOverride& chosen = driveListOverride();
    foundation::LeafLock lock(chosen.mutex);
    chosen.list = std::move(drives);
}

std::string DiskStorage::resolveDrivePath(const std::string& path) {
    const std::string prefix = kPhysicalDrivePrefix;
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
        return path;
    }
    const std::string digits = path.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 2) {
        return path;
    }
    const std::size_t index = std::stoul(digits);
    const std::vector<std::string> list = drives();
    return index < list.size() ? list[index] : path;
}

std::size_t DiskStorage::findStorageDrives(std::vector<std::string>& list) {
    for (const std::string& drive : drives()) {
        try {
            if (isStorageDrive(drive)) {
                list.push_back(drive);
            }
        } catch (const foundation::SystemException& e) {
            foundation::traceObject(&e);
        }
    }
    return list.size();
}

// ---- bad pages ----

bool DiskStorage::registerBadPage(Page& page, bool inTransaction) {
    bool exists = false;
    try {
        exists = handleOpener() ? true : foundation::File::exists(_drivePath.c_str());
    } catch (const foundation::SystemException&) {
        exists = false;
    }
    if (!exists) {
        foundation::tracePrintf("%s removed", _drivePath.c_str());
        return false;
    }
    // The register of replaced pages is never replaced itself: its own failure must not
    // start another replacement.
    if (page.type() == PageType::RecordingTable || page.type() == PageType::Bad) {
        return false;
    }
    if (inTransaction) {
        transactionHandler().rollback();
    }
    // The failed page reaches the register through the free list: a page still listed free
    // stays listed (only kept from being handed out again), a page of a chain joins the list in
    // the replacement's own transaction, and a second transaction moves it from the list to the
    // register. A crash anywhere leaves it in its chain, free or registered; written apart, the
    // list's write and the register's lost it in between.
    IFreePageAllocator& allocator = freePageAllocator();
    const bool listed = allocator.isRecordedFree(page.pageNumber());
    if (listed) {
        allocator.reserve(page.pageNumber());
    }
    // Iterative, with a bound: each failed replacement costs a page and a bad-track slot, and
    // a drive that fails everywhere must give its error back instead of eating the storage.
    for (int attempt = 0; attempt < kMaxReplacementPages; ++attempt) {
        const std::uint32_t replacement = allocatePage();
        if (replacement == 0) {
            return false;
        }
        if (const std::optional<bool> answer = replaceBadPage(page, replacement, listed)) {
            return *answer;
        }
    }
    // Given up, a failed page still listed free stays so on the disk.
    return false;
}

std::optional<bool> DiskStorage::replaceBadPage(Page& page, std::uint32_t number, bool listed) {
    const PageType type = page.type();
    const std::uint32_t oldNumber = page.pageNumber();
    const std::uint32_t previousNumber = page.previous();
    std::uint32_t checksum = 0;
    {
        Page copy(superBlock(), pageCache());
        Page neighbour(superBlock(), pageCache());
        try {
            Transaction transaction(*this);
            if (!listed) {
                transaction.entries().pushBack(
                    std::make_unique<AppendFreePageTransactionLog>(*this, oldNumber));
            }
            copy.create(type, number, page.itemSize(), previousNumber, page.previousChecksum());
            page.settle();
            copy.buffer().writeAt(0, page.buffer().data(), pageSize());
            checksum = copy.checksum();
            if (trackList().contains(type)) {
                setTrackLast(type, number, checksum);
            } else {
                registerTrackPage(copy);
            }
            if (freePageAllocator().isRecordedFree(number)) {
                transaction.entries().pushBack(
                    std::make_unique<ExtractFreePageTransactionLog>(*this, number));
            }
            transaction.entries().pushBack(
                std::make_unique<UpdateTrackLastTransactionLog>(*this, type, number, checksum));
            if (previousNumber == 0 && trackList().contains(type)) {
                transaction.entries().pushBack(
                    std::make_unique<UpdateTrackFirstTransactionLog>(*this, type, number, checksum));
            }
            // The copy is written before its predecessor links to it: a page write cannot be
            // rolled back, and a crash between the two must not leave a link to an unwritten
            // page.
            transaction.entries().pushBack(std::make_unique<FlushPageTransactionLog>(*this, &copy));
            if (previousNumber != 0) {
                neighbour.loadForWrite(previousNumber);
                neighbour.setNext(number);
                neighbour.setNextChecksum(checksum);
                transaction.entries().pushBack(std::make_unique<FlushPageTransactionLog>(*this, &neighbour));
            }
            transaction.commit();
        } catch (const foundation::Exception&) {
            // The drive may refuse these writes too; the page is given up either way, and the
            // next open rolls back whatever of the journal reached the disk.
            try {
                transactionHandler().rollback();
            } catch (const foundation::Exception&) {
            }
            // The rollback may have listed the failed page free again: keep it from this
            // storage's next allocations.
            if (listed) {
                freePageAllocator().reserve(oldNumber);
            }
            freePageAllocator().extract(number);
            try {
                freePageAllocator().flush();
            } catch (const foundation::Exception&) {
            }
            copy.release();
            neighbour.release();
            if (!addBadPage(number)) {
                throw OndrelException(OndrelException::kBadPageFull);
            }
            return std::nullopt;
        }
    }
    // P now stands for its copy.
    page.loadForWrite(number);
    std::uint32_t position = page_layout::kHeaderSize;
    if (type == PageType::Media) {
        if (page.itemCount() != 0) {
            MediaElement last;
            last.readAt(page.buffer(), page.lastItemOffset());
            const std::uint64_t end = std::uint64_t{page.lastItemOffset()} + last.payloadSize() + 64;
            position = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, pageSize()));
        } else {
            position = page.firstItemOffset();
        }
    } else if (page.itemCount() != 0) {
        position = page.lastItemOffset() + page.itemSize();
    }
    page.buffer().setPosition(std::min(position, pageSize()));
    // The tracks that name the failed page follow the copy before the register's transaction:
    // until they are written, the recording table names a page that no chain holds.
    const bool followed = followReplacedPage(type, oldNumber, previousNumber, number, checksum);
    return moveToRegister(oldNumber) && followed;
}

bool DiskStorage::moveToRegister(std::uint32_t number) {
    IFreePageAllocator& allocator = freePageAllocator();
    // Listed free, the page must not come back as the register's own new page.
    allocator.reserve(number);
    StorageTrack& bad = track(TrackSlot::Bad);
    bool staged = false;
    try {
        Transaction transaction(*this);
        transaction.entries().pushBack(std::make_unique<ExtractFreePageTransactionLog>(*this, number));
        staged = bad.stageBadPage(number, transaction.entries());
        if (!staged) {
            // A register that cannot take it answers as it always does; the page stays free.
            return bad.addBadPage(number);
        }
        transaction.commit();
    } catch (const foundation::Exception&) {
        try {
            transactionHandler().rollback();
        } catch (const foundation::Exception&) {
        }
        if (staged) {
            bad.unstageBadPage();
        }
        allocator.reserve(number);
        return false;
    }
    return bad.hasBadPageRoom();
}

}  // namespace storage
