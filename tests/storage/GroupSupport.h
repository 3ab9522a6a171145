// Containers for the storage-group tests: formatted by the engine into a folder, with
// recordings written through a Recorder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/UniqueID.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/Recorder.h"
#include "storage/pager/FormatParameters.h"

namespace storage::testing {

inline constexpr std::uint32_t kGroupPageSize = 65536;
inline constexpr std::uint64_t kGroupStorageSize = 16u << 20;

// Formats a new container at path and leaves it open.
inline std::unique_ptr<FileStorage> formatContainer(const std::string& path,
                                                    const foundation::UniqueID& repository,
                                                    std::uint64_t size = kGroupStorageSize) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fclose(file);
    auto storage = std::make_unique<FileStorage>();
    storage->setStorageSize(size);
    storage->openForWriting(path);
    FormatParameters parameters(repository);
    parameters.pageSize = kGroupPageSize;
    parameters.recorderType = RecorderType::Recorder;
    storage->format(parameters);
    return storage;
}

// Video frames of one camera, one a second from start, each its own key frame.
class FrameSource {
public:
    explicit FrameSource(foundation::DateTime start, std::uint32_t mask = 1, std::size_t size = 1000)
        : _time(start), _mask(mask), _payload(size, 0x5A) {}

    MediaElement next() {
        MediaElement element;
        element.setKind(0);
        element.setFrameIndex(0);
        element.setChannelMask(_mask);
        element.setDataLength(static_cast<std::uint32_t>(_payload.size()));
        element.setDateTime(_time);
        element.setPayload(_payload.data());
        _time = _time.plusSeconds(1);
        return element;
    }
    foundation::DateTime time() const { return _time; }
    void skip(std::int64_t seconds) { _time = _time.plusSeconds(seconds); }

private:
    foundation::DateTime _time;
    std::uint32_t _mask;
    std::vector<std::uint8_t> _payload;
};

// Writes count frames through a recorder; answers how many the storage took.
inline int record(Storage& storage, FrameSource& source, int count) {
    Recorder recorder;
    recorder.attach(&storage, 0, false);
    int written = 0;
    for (int i = 0; i < count; ++i) {
        MediaElement element = source.next();
        if (!recorder.write(element, Recorder::kContinuous, 0)) {
            break;
        }
        ++written;
    }
    recorder.detach();
    return written;
}

}  // namespace storage::testing
