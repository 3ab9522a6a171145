#pragma once

// Containers recorded in memory for the result-set and player tests: a seeded stream written
// in the engine's order (record, then timeline entry), with what the timeline indexed kept as
// the oracle, and read-only opens whose reads are logged.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "storage/EventElement.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/ResultSet.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/StreamSource.h"

namespace storage::testing {

// Room for 4096 pages of any size: nothing is overwritten unless a test means it.
inline constexpr std::uint64_t kPlaybackStorageSize = 4096ull * FileStorage::kContainerPageSize + 4096;

// A second of a day of March 2026.
inline foundation::DateTime playbackSecond(int day, int second) {
    return foundation::DateTime(2026, 3, day, second / 3600, second / 60 % 60, second % 60);
}

// One entry the timeline took, as the writer saw it.
struct IndexedFrame {
    std::uint64_t id = 0;
    std::uint32_t kind = 0;
    std::uint32_t mask = 0;
    std::uint32_t secondMask = 0;
    std::uint16_t frameIndex = 0;
    std::uint32_t group = 0;
    foundation::DateTime time;
    std::uint64_t sequence = 0;  // the stream's; 0 for frames a test wrote itself
    PagePosition position;       // of the timeline entry
    std::string text;
};

// Passes transfers on and notes the offset of every read.
class ReadLogIo final : public IoBackend {
public:
    explicit ReadLogIo(IoBackend& target) : _target(target) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        {
            std::lock_guard lock(_mutex);
            _reads.push_back(offset);
        }
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }
    std::vector<std::uint64_t> reads() const {
        std::lock_guard lock(_mutex);
        return _reads;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _reads.clear();
    }

private:
    IoBackend& _target;
    mutable std::mutex _mutex;
    std::vector<std::uint64_t> _reads;
};

// A container storage over a memory image; the image outlives the storage.
class MemoryContainer {
public:
    explicit MemoryContainer(std::vector<std::uint8_t> image = {}, std::uint64_t size = kPlaybackStorageSize)
        : _io(std::move(image)), _log(_io) {
        _storage = std::make_unique<FileStorage>();
        _storage->setHandleOpener([this](const std::string&, bool) -> std::unique_ptr<IoBackend> {
            return std::make_unique<strgio::BorrowedIo>(_log);
        });
        _storage->setStorageSize(size);
    }
    FileStorage& storage() { return *_storage; }
    ReadLogIo& reads() { return _log; }
    std::vector<std::uint8_t> image() const { return _io.image(); }

private:
    strgio::MemoryIo _io;
    ReadLogIo _log;
    std::unique_ptr<FileStorage> _storage;
};

// Writes frames in the engine's order and notes what the timeline indexed.
class PlaybackWriter {
public:
    explicit PlaybackWriter(Storage& storage) : _storage(storage) {}

    void video(std::uint32_t mask, std::uint32_t group, std::uint16_t frameIndex,
               const foundation::DateTime& time, std::span<const std::uint8_t> payload,
               std::uint64_t sequence = 0) {
        media(0, mask, 0, group, frameIndex, time, payload, sequence);
    }
    void media(std::uint16_t kind, std::uint32_t mask, std::uint32_t secondMask, std::uint32_t group,
               std::uint16_t frameIndex, const foundation::DateTime& time,
               std::span<const std::uint8_t> payload, std::uint64_t sequence) {
        MediaElement frame;
        frame.setKind(kind);
        frame.setFrameIndex(frameIndex);
        frame.setGroup(group);
        frame.setChannelMask(mask);
        frame.setSecondMask(secondMask);
        frame.setDateTime(time);
        frame.setDataLength(static_cast<std::uint32_t>(payload.size()));
        frame.setPayload(payload.data());
        const PagePosition at = _storage.writeMedia(frame);
        lastMediaPosition = at;
        TimelineElement entry;
        const PagePosition where = _storage.writeTimelineEntry(frame, at, entry);
        note(entry, where, sequence, {});
    }
    void textIn(std::uint32_t mask, const foundation::DateTime& time, std::string_view text,
                std::uint64_t sequence) {
        TextInElement line;
        line.setChannelMask(mask);
        line.setDateTime(time);
        line.setText(text);
        line.setSource(1);
        line.setSequence(static_cast<std::uint16_t>(sequence));
        const PagePosition at = _storage.writeTextIn(line);
        TimelineElement entry;
        const PagePosition where = _storage.writeTimeline(line, at, entry, false);
        note(entry, where, sequence, std::string(text));
    }
    void stream(const strgworkload::StreamFrame& frame) {
        switch (frame.kind) {
            case strgworkload::FrameKind::Video:
                media(0, frame.channelMask, 0, frame.group, frame.frameIndex, frame.time, frame.payload,
                      frame.sequence);
                break;
            case strgworkload::FrameKind::Audio:
                media(1, frame.channelMask, frame.secondMask, 0, 0, frame.time, frame.payload,
                      frame.sequence);
                break;
            case strgworkload::FrameKind::TextIn:
                textIn(frame.channelMask, frame.time, frame.text, frame.sequence);
                break;
            case strgworkload::FrameKind::Event:
                break;
        }
    }

    std::vector<IndexedFrame> indexed;
    PagePosition lastMediaPosition;

private:
    void note(const TimelineElement& entry, const PagePosition& at, std::uint64_t sequence,
              std::string text) {
        if (at.isNull()) {
            return;
        }
        IndexedFrame frame;
        frame.id = entry.id();
        frame.kind = entry.kind();
        frame.mask = entry.channelMask();
        frame.secondMask = entry.secondMask();
        frame.frameIndex = entry.frameIndex();
        frame.group = entry.group();
        frame.time = entry.dateTime();
        frame.sequence = sequence;
        frame.position = at;
        frame.text = std::move(text);
        indexed.push_back(frame);
    }

    Storage& _storage;
};

// Formats a memory container of the page size; the writer fills it; close gives the image.
class RecordedImage {
public:
    // size bounds the pages the container may take (whole container pages' worth each).
    explicit RecordedImage(std::uint32_t pageSize, std::uint64_t size = kPlaybackStorageSize)
        : _container({}, size), _writer(_container.storage()) {
        _container.storage().openForWriting("playback.strg");
        FormatParameters parameters;
        parameters.pageSize = pageSize;
        parameters.description = "playback test";
        _container.storage().format(parameters);
    }
    PlaybackWriter& writer() { return _writer; }
    Storage& storage() { return _container.storage(); }
    std::vector<std::uint8_t> finish() {
        _container.storage().close(true);
        return _container.image();
    }

private:
    MemoryContainer _container;
    PlaybackWriter _writer;
};

// One member: sections of ten key frames each, one a second, section s starting at 1000 * s
// seconds, so times rise with the section number across members.
class SectionMember {
public:
    explicit SectionMember(std::uint64_t firstId) : _image(4096) {
        _image.storage().raiseTimelineId(firstId);
    }

    void recordSection(std::uint32_t section, int frames = 10) {
        _image.storage().recordingSection(section);
        const std::vector<std::uint8_t> payload(80, static_cast<std::uint8_t>(section));
        for (int i = 0; i < frames; ++i) {
            ++_groupNumber;
            _image.writer().video(1, _groupNumber, 0, playbackSecond(8, static_cast<int>(section) * 1000 + i),
                                  payload);
            sections.push_back(section);
        }
    }
    void recordEvent(std::uint32_t type) {
        const IndexedFrame& last = _image.writer().indexed.back();
        EventElement event;
        event.setMediaID(last.id);
        event.setDateTime(last.time);
        event.setType(type);
        event.setChannel(1);
        event.setTimelinePosition(last.position);
        _image.storage().writeEvent(event, true);
    }
    Storage& storage() { return _image.storage(); }
    const std::vector<IndexedFrame>& indexed() { return _image.writer().indexed; }
    std::vector<std::uint32_t> sections;  // per indexed frame

private:
    RecordedImage _image;
    std::uint32_t _groupNumber = 0;
};

// A 16-camera stream of the seed, recorded; the image and what the timeline indexed.
struct StreamRecording {
    std::vector<std::uint8_t> image;
    std::vector<IndexedFrame> indexed;
};

inline strgworkload::StreamOptions sixteenCameras(std::int64_t seconds) {
    strgworkload::StreamOptions options;
    options.seed = 5;
    options.cameras = 16;
    options.framesPerSecond = 2;
    options.gop = 4;
    options.audio = true;
    options.textInEvery = 2;
    options.eventEvery = 0;
    options.seconds = seconds;
    options.minPayload = 100;
    options.maxPayload = 700;
    return options;
}

inline StreamRecording recordStream(const strgworkload::StreamOptions& options, std::uint32_t pageSize) {
    RecordedImage recorded(pageSize);
    strgworkload::StreamSource source(options);
    strgworkload::StreamFrame frame;
    while (source.next(frame)) {
        recorded.writer().stream(frame);
    }
    StreamRecording result;
    result.indexed = recorded.writer().indexed;
    result.image = recorded.finish();
    return result;
}

// A read-only open of an image, as playback opens a container to look at it.
class OpenedImage {
public:
    explicit OpenedImage(std::vector<std::uint8_t> image) : _container(std::move(image)) {
        _opened = _container.storage().open("playback.strg", StorageAccess::ReadOnly, 0);
    }
    bool opened() const { return _opened; }
    FileStorage& storage() { return _container.storage(); }
    ReadLogIo& reads() { return _container.reads(); }

private:
    MemoryContainer _container;
    bool _opened = false;
};

// The payload of a media record as the result set hands it out, in one piece.
inline std::vector<std::uint8_t> joinPieces(const std::uint8_t* const pieces[2],
                                            const std::uint32_t lengths[2]) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 2; ++i) {
        if (lengths[i] != 0) {
            bytes.insert(bytes.end(), pieces[i], pieces[i] + lengths[i]);
        }
    }
    return bytes;
}

}  // namespace storage::testing
