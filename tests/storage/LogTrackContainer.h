// A container file formatted by the engine with a log track plugged into its log slot, for the
// log track's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/LogTrack.h"
#include "storage/pager/Page.h"

namespace storage::testing {

inline constexpr std::uint64_t kLogTestStorageSize = 64 * 1024 * 1024;
inline constexpr std::uint32_t kLogTestPageSize = 8192;
inline constexpr std::uint32_t kLogTestSlots = (kLogTestPageSize - 128) / 64;

class Container {
public:
    explicit Container(const std::string& path) : _path(path) {
        std::ofstream(path, std::ios::binary).close();
        plug();
        _storage->setStorageSize(kLogTestStorageSize);
        EXPECT_FALSE(_storage->openForWriting(path));
        FormatParameters parameters;
        parameters.pageSize = kLogTestPageSize;
        parameters.description = "log test";
        _storage->format(parameters);
        openLog();
    }

    // Closes the storage, then opens the same file on a fresh object.
    void reopen(StorageAccess access = StorageAccess::Writable) {
        EXPECT_TRUE(_storage->close(true));
        reopenAfterClose(access);
    }

    // Opens the same file on a fresh object after the storage was closed.
    void reopenAfterClose(StorageAccess access) {
        plug();
        _storage->setStorageSize(kLogTestStorageSize);
        ASSERT_TRUE(_storage->open(_path, access, access == StorageAccess::ReadOnly ? 2 : 1));
        openLog();
    }

    FileStorage& storage() { return *_storage; }
    LogTrack& log() { return *_log; }

private:
    // The storage does not load the log slot itself yet.
    void openLog() {
        TrackListItem item;
        _log->init(_storage->findTrack(PageType::Log, item) ? item.lastPage() : 0);
    }

    void plug() {
        _storage = std::make_unique<FileStorage>();
        auto log = std::make_unique<LogTrack>(*_storage);
        _log = log.get();
        _storage->setTrack(TrackSlot::Log, std::move(log));
    }

    std::string _path;
    std::unique_ptr<FileStorage> _storage;
    LogTrack* _log = nullptr;
};

inline std::vector<LogElement> records(LogTrack& track) {
    std::vector<LogElement> out;
    Page* page = track.currentPage();
    if (page == nullptr) {
        return out;
    }
    for (std::uint32_t i = 0; i < page->itemCount(); ++i) {
        LogElement e;
        page->readItem(i, e);
        out.push_back(e);
    }
    return out;
}

}  // namespace storage::testing
