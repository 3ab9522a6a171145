// A container file formatted by the engine, with the tracks a test plugs into every fresh
// storage object: the one that formats it and the one of each reopen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/DateTime.h"
#include "storage/FileStorage.h"

namespace storage::testing {

// The two days the search tests record on, and a time of one of them.
inline const foundation::Date kDay1(2026, 3, 1);
inline const foundation::Date kDay2(2026, 3, 2);

inline foundation::DateTime at(const foundation::Date& day, int second) {
    return foundation::DateTime(day.getYear(), day.getMonth(), day.getDay(), second / 3600, second / 60 % 60,
                                second % 60);
}

struct TrackContainerFormat {
    std::string description;
    std::uint32_t pageSize = 8192;
    std::uint64_t size = 64 * 1024 * 1024;
};

class TrackContainer {
public:
    // Puts the test's tracks into a fresh storage object before it formats or opens the file.
    using Plug = std::function<void(FileStorage&)>;
    // Runs once the storage has formatted or opened the file, for tracks it does not load itself.
    using Opened = std::function<void(FileStorage&)>;

    TrackContainer(std::string path, TrackContainerFormat format, Plug plug, Opened opened = {})
        : _path(std::move(path)), _size(format.size), _plug(std::move(plug)), _opened(std::move(opened)) {
        // An empty file that grows as pages are added, up to the size the storage is given.
        std::ofstream(_path, std::ios::binary).close();
        fresh();
        EXPECT_FALSE(_storage->openForWriting(_path));
        FormatParameters parameters;
        parameters.pageSize = format.pageSize;
        parameters.description = format.description;
        _storage->format(parameters);
        if (_opened) {
            _opened(*_storage);
        }
    }

    // Closes (flushing) and opens the same file on a fresh object: writable in mode 1, or
    // read-only in mode 2.
    void reopen(StorageAccess access = StorageAccess::Writable) {
        EXPECT_TRUE(_storage->close(true));
        reopenAfterClose(access);
    }

    // Opens the same file on a fresh object after the storage was closed.
    void reopenAfterClose(StorageAccess access) {
        fresh();
        ASSERT_TRUE(_storage->open(_path, access, access == StorageAccess::ReadOnly ? 2 : 1));
        if (_opened) {
            _opened(*_storage);
        }
    }

    FileStorage& storage() { return *_storage; }

    // The track the test plugged into the slot.
    template <class Track>
    Track& track(TrackSlot slot) {
        return dynamic_cast<Track&>(_storage->track(slot));
    }

private:
    void fresh() {
        _storage = std::make_unique<FileStorage>();
        _plug(*_storage);
        _storage->setStorageSize(_size);
    }

    std::string _path;
    std::uint64_t _size;
    Plug _plug;
    Opened _opened;
    std::unique_ptr<FileStorage> _storage;
};

}  // namespace storage::testing
