#pragma once

// Containers recorded through the storage's own write operations, for the recording-table,
// section and storage-wiring tests.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTableElement.h"
#include "storage/TimelineElement.h"
#include "storage/util/TrackIterator.h"

namespace storage::testing {

// One formatted container file; reopened on a fresh storage object.
class RecordingContainer {
public:
    RecordingContainer(std::string path, std::uint32_t pageSize, std::uint64_t size)
        : _path(std::move(path)), _size(size) {
        std::ofstream(_path, std::ios::binary).close();
        _storage = std::make_unique<FileStorage>();
        _storage->setStorageSize(size);
        static_cast<void>(_storage->openForWriting(_path));
        FormatParameters parameters;
        parameters.pageSize = pageSize;
        parameters.description = "recording test";
        _storage->format(parameters);
    }

    // Closes (flushing) and opens the file on a fresh object.
    bool reopen(StorageAccess access = StorageAccess::Writable, int mode = 1) {
        _storage->close(true);
        _storage = std::make_unique<FileStorage>();
        _storage->setStorageSize(_size);
        return _storage->open(_path, access, mode);
    }

    FileStorage& storage() { return *_storage; }
    const std::string& path() const { return _path; }

private:
    std::string _path;
    std::uint64_t _size;
    std::unique_ptr<FileStorage> _storage;
};

inline foundation::DateTime secondOf(int day, int second) {
    return foundation::DateTime(2026, 3, day, second / 3600, second / 60 % 60, second % 60);
}

// Writes one key video frame of the channels in mask at time, as the recorder does: the
// media record, then its timeline entry. Answers the timeline entry's ID.
inline std::uint64_t recordFrame(Storage& storage, const foundation::DateTime& time, std::uint32_t mask,
                                 std::uint32_t payloadLength = 200) {
    std::vector<std::uint8_t> payload(payloadLength, static_cast<std::uint8_t>(mask));
    MediaElement frame;
    frame.setKind(0);
    frame.setFrameIndex(0);
    frame.setGroup(1);
    frame.setChannelMask(mask);
    frame.setDateTime(time);
    frame.setDataLength(payloadLength);
    frame.setPayload(payload.data());
    const PagePosition at = storage.writeMedia(frame);
    TimelineElement entry;
    storage.writeTimelineEntry(frame, at, entry);
    return frame.id();
}

// Every element of the recording table, oldest first, read from the pages.
inline std::vector<RecordingTableElement> tableElements(Storage& storage) {
    std::vector<RecordingTableElement> elements;
    if (!storage.hasTrack(PageType::RecordingTable)) {
        return elements;
    }
    TrackIterator it(storage, PageType::RecordingTable);
    it.toFirst();
    while (it.isValid()) {
        RecordingTableElement element;
        it.read(element);
        elements.push_back(element);
        it.next();
    }
    return elements;
}

}  // namespace storage::testing
