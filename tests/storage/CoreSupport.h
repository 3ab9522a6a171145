#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/DiskStorage.h"
#include "storage/Storage.h"
#include "storage/pager/Page.h"
#include "tests/support/TraceCapture.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/MemoryIo.h"

namespace storage::testing {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "strgcore-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(std::string_view name) const { return (_path / name).string(); }
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Captures the debug trace while it lives; storageLog() gives the storage log's lines.
class TraceLines {
public:
    std::vector<std::string> lines() const { return _capture.lines(); }
    std::vector<std::string> storageLog() const {
        static constexpr std::string_view kOpen = "<ONDREL LOG: ";
        std::vector<std::string> result;
        for (const std::string& line : lines()) {
            if (line.starts_with(kOpen) && line.ends_with(">")) {
                result.push_back(line.substr(kOpen.size(), line.size() - kOpen.size() - 1));
            }
        }
        return result;
    }
    bool hasLogStarting(std::string_view prefix) const {
        for (const std::string& line : storageLog()) {
            if (line.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }
    void clear() { _capture.clear(); }

private:
    foundation::testing::TraceCapture _capture;
};

// These tests count pages, writes and journal entries exactly: the storage log's own page,
// taken at the first log line of a writable disk, is left out of them, and so is the repair of
// writable opens beyond the journal's roll-back (their storages hold no recording, so the
// repair would empty them).
inline void withoutLogPage(Storage& storage) {
    storage.setTrack(TrackSlot::Log, std::make_unique<EmptyTrack>());
    storage.setRepairOnOpen(false);
}

// An opener that serves every handle from one backend.
inline Storage::HandleOpener openerFor(IoBackend& backend) {
    return [&backend](const std::string&, bool) -> std::unique_ptr<IoBackend> {
        return std::make_unique<strgio::BorrowedIo>(backend);
    };
}

// A builder disk: superblock, the "FREE" ring on page 1 holding [2, N], nothing else.
inline strgimage::ImageBuilder freshDiskBuilder(std::uint32_t pageSize = 8192, std::uint32_t pageCount = 64,
                                                std::uint32_t seed = 7) {
    strgimage::ImageOptions options;
    options.pageSize = pageSize;
    options.pageCount = pageCount;
    options.seed = seed;
    strgimage::ImageBuilder builder(options);
    const strgimage::FreeInterval all{2, pageCount};
    builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&all, 1));
    return builder;
}

// A chain of pages of one type, linked both ways, its pages taken off the free list.
inline void writeChain(DiskStorage& storage, PageType type, const std::vector<std::uint32_t>& numbers) {
    std::vector<std::unique_ptr<Page>> pages;
    for (std::uint32_t number : numbers) {
        auto page = std::make_unique<Page>(storage.superBlock(), storage.pageCache());
        const Page* previous = pages.empty() ? nullptr : pages.back().get();
        page->create(type, number, 64, previous ? previous->pageNumber() : 0,
                     previous ? previous->checksum() : 0);
        pages.push_back(std::move(page));
    }
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        pages[i]->setNext(pages[i + 1]->pageNumber());
        pages[i]->setNextChecksum(pages[i + 1]->checksum());
    }
    for (auto& page : pages) {
        storage.allocator().extract(page->pageNumber());
        page->saveAll();
    }
    storage.allocator().flush();
    storage.superBlock().addTrack(type, 0xFFFFFFFFu, pages.front()->pageNumber(), pages.front()->checksum());
    storage.superBlock().setTrackLast(type, pages.back()->pageNumber(), pages.back()->checksum());
    storage.superBlock().flush();
}

}  // namespace storage::testing
