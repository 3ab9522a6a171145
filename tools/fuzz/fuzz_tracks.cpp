// Fuzz target: the tracks over a damaged storage. The seed is a small container the engine
// records from the stream source (timeline, media, events, text-in, info); each input is a
// patch list applied to a copy of it. The patched image is opened read-only, every query runs
// and the storage closes; the image must come out unchanged. Then a copy opens writable, takes
// more of the stream, runs the queries again and closes with a flush.
//
// Only the engine's own refusals (OndrelException, IOException) may end an open or a query;
// anything else escapes and is a finding, as are sanitizer reports and hangs.
//
// Patch list: repeated [page u16][offset u16][length u8][bytes...], little-endian. The page is
// taken modulo the page count. Offset bit 15 aims at the page header (offset modulo 128),
// otherwise anywhere in the page. A length with bit 7 set copies the whole page over page
// (offset modulo the page count) instead, which makes cycles and stale links.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Interval.h"
#include "storage/EventTrack.h"
#include "storage/FileStorage.h"
#include "storage/InfoTrack.h"
#include "storage/LogTrack.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/TextInTrack.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IOException.h"
#include "storage/util/TrackIterator.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgworkload/StreamSource.h"

namespace {

constexpr std::uint32_t kFuzzPageSize = 4096;
// A container grows by whole container pages' worth of size, whatever its own page size.
constexpr std::uint64_t kFuzzStorageSize = 96 * storage::FileStorage::kContainerPageSize;
// Walks stop here even when a damaged chain never ends; the engine must stop on its own first.
constexpr int kFuzzWalkLimit = 100000;

void fuzzCheck(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_tracks: %s\n", what);
        std::abort();
    }
}

// The recording dates the recording table would answer for the seed: one section.
class SeedDates final : public storage::IRecordingDates {
public:
    void note(const foundation::Date& date, std::uint64_t id) {
        if (_dates.empty() || !_dates.back().date.equals(date)) {
            _dates.push_back({date, id, id});
        }
        _dates.back().lastID = id;
    }
    std::vector<storage::RecordingDate> allRecordingDates() override { return _dates; }
    std::vector<storage::RecordingDate> sectionRecordingDates(std::uint32_t sectionID) override {
        return sectionID == 1 ? _dates : std::vector<storage::RecordingDate>{};
    }

private:
    std::vector<storage::RecordingDate> _dates;
};

SeedDates& seedDates() {
    static SeedDates dates;
    return dates;
}

// A container storage on a memory image, with every track the engine has in its slot.
class FuzzContainer {
public:
    explicit FuzzContainer(std::vector<std::uint8_t> image) : _io(std::move(image)) {
        _storage.setHandleOpener([this](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
            return std::make_unique<strgio::BorrowedIo>(_io);
        });
        _storage.setStorageSize(kFuzzStorageSize);
        plug<storage::EventTrack>(storage::TrackSlot::Event, &seedDates());
        plug<storage::TextInTrack>(storage::TrackSlot::TextIn);
        plug<storage::LogTrack>(storage::TrackSlot::Log);
    }

    storage::FileStorage& storage() { return _storage; }
    std::vector<std::uint8_t> image() const { return _io.image(); }
    template <typename T>
    T* track(storage::TrackSlot slot) {
        return dynamic_cast<T*>(&_storage.track(slot));
    }

private:
    // Plugs a track only where the storage has none of its own.
    template <typename T, typename... Extra>
    void plug(storage::TrackSlot slot, Extra... extra) {
        if (dynamic_cast<T*>(&_storage.track(slot)) == nullptr) {
            _storage.setTrack(slot, std::make_unique<T>(_storage, extra...));
        }
    }

    strgio::MemoryIo _io;
    storage::FileStorage _storage;
};

// Writes the stream's frames in the engine's recording order: the record, then its timeline
// entry; events point at the last video frame of their camera.
class StreamWriter {
public:
    // Only the seed's recording notes its dates, as the recording table would keep them.
    StreamWriter(FuzzContainer& container, bool noteDates) : _container(container), _noteDates(noteDates) {}

    void write(const strgworkload::StreamFrame& frame) {
        storage::FileStorage& s = _container.storage();
        switch (frame.kind) {
            case strgworkload::FrameKind::Video:
            case strgworkload::FrameKind::Audio: {
                storage::MediaElement media;
                media.setKind(frame.kind == strgworkload::FrameKind::Video ? 0 : 1);
                media.setFrameIndex(frame.frameIndex);
                media.setGroup(frame.group);
                media.setChannelMask(frame.channelMask);
                media.setSecondMask(frame.secondMask);
                media.setDateTime(frame.time);
                media.setDataLength(static_cast<std::uint32_t>(frame.payload.size()));
                media.setPayload(frame.payload.data());
                const storage::PagePosition at = s.writeMedia(media);
                storage::TimelineElement entry;
                const storage::PagePosition indexed = s.writeTimelineEntry(media, at, entry);
                if (frame.kind == strgworkload::FrameKind::Video && !indexed.isNull()) {
                    _lastVideo[frame.channel % 64] = {media.id(), indexed};
                    if (_noteDates) {
                        seedDates().note(frame.time.date(), media.id());
                    }
                }
                _lastID = media.id();
                break;
            }
            case strgworkload::FrameKind::TextIn:
                if (auto* texts = _container.track<storage::TextInTrack>(storage::TrackSlot::TextIn)) {
                    storage::TextInElement line;
                    line.setId(_lastID);
                    line.setDateTime(frame.time);
                    line.setText(frame.text);
                    line.setSource(1);
                    line.setSectionNumber(frame.section);
                    line.setChannelMask(frame.channelMask);
                    texts->writeTextIn(line);
                }
                break;
            case strgworkload::FrameKind::Event:
                if (auto* events = _container.track<storage::EventTrack>(storage::TrackSlot::Event)) {
                    const auto& [id, position] = _lastVideo[frame.channel % 64];
                    if (id != 0) {
                        storage::EventElement event;
                        event.setMediaID(id);
                        event.setDateTime(frame.time);
                        event.setType(frame.eventType);
                        event.setChannel(frame.channelMask);
                        event.setTimelinePosition(position);
                        event.setRecordingSectionID(frame.section);
                        events->write(event);
                    }
                }
                break;
        }
    }

private:
    FuzzContainer& _container;
    bool _noteDates;
    std::pair<std::uint64_t, storage::PagePosition> _lastVideo[64] = {};
    std::uint64_t _lastID = 0;
};

strgworkload::StreamOptions seedStream(std::uint32_t seed, std::int64_t seconds) {
    strgworkload::StreamOptions options;
    options.seed = seed;
    options.cameras = 2;
    options.seconds = seconds;
    options.start = foundation::DateTime(2026, 3, 1, 23, 59, 40);
    options.eventEvery = 3;
    options.minPayload = 100;
    options.maxPayload = 1500;
    return options;
}

const std::vector<std::uint8_t>& seedImage() {
    static const std::vector<std::uint8_t> image = [] {
        FuzzContainer container({});
        container.storage().openForWriting("seed.strg");
        storage::FormatParameters parameters;
        parameters.pageSize = kFuzzPageSize;
        parameters.description = "fuzz seed";
        parameters.recorderDescription["Model"] = "fuzz";
        container.storage().format(parameters);
        StreamWriter writer(container, true);
        strgworkload::StreamSource source(seedStream(21, 40));
        strgworkload::StreamFrame frame;
        while (source.next(frame)) {
            writer.write(frame);
        }
        fuzzCheck(container.storage().close(true), "the seed did not close");
        return container.image();
    }();
    return image;
}

std::vector<std::uint8_t> patched(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image = seedImage();
    const std::size_t pages = image.size() / kFuzzPageSize;
    std::size_t at = 0;
    while (at + 5 <= size) {
        const std::size_t page = (data[at] | data[at + 1] << 8) % pages;
        const unsigned offset = data[at + 2] | data[at + 3] << 8;
        const unsigned length = data[at + 4];
        at += 5;
        std::uint8_t* pageStart = image.data() + page * kFuzzPageSize;
        if ((length & 0x80) != 0) {
            const std::size_t target = offset % pages;
            std::memmove(image.data() + target * kFuzzPageSize, pageStart, kFuzzPageSize);
            continue;
        }
        const std::size_t into = (offset & 0x8000) != 0 ? offset % 128 : offset % kFuzzPageSize;
        for (unsigned i = 0; i < length && at < size && into + i < kFuzzPageSize; ++i) {
            pageStart[into + i] = data[at++];
        }
    }
    return image;
}

template <typename Action>
void engineMayRefuse(Action&& action) {
    try {
        action();
    } catch (const storage::OndrelException&) {
    } catch (const storage::IOException&) {
    }
}

void walkEveryTrack(storage::Storage& s) {
    for (storage::PageType type : {storage::PageType::Timeline, storage::PageType::Media,
                                   storage::PageType::Event, storage::PageType::TextIn,
                                   storage::PageType::Info, storage::PageType::Log, storage::PageType::Bad}) {
        engineMayRefuse([&] {
            storage::TrackIterator forward(s, type);
            storage::TimelineElement scratch;
            int steps = 0;
            for (forward.toFirst(); forward.isValid() && steps < kFuzzWalkLimit; forward.next(), ++steps) {
                forward.currentItemSize();
            }
            fuzzCheck(steps < kFuzzWalkLimit, "a forward walk did not end");
            steps = 0;
            for (forward.toLast(); forward.isValid() && steps < kFuzzWalkLimit; forward.previous(), ++steps) {
            }
            fuzzCheck(steps < kFuzzWalkLimit, "a backward walk did not end");
        });
    }
    engineMayRefuse([&] {
        storage::MediaTrackIterator media(s);
        storage::MediaElement element;
        int steps = 0;
        for (media.toFirst(); media.isValid() && steps < kFuzzWalkLimit; media.next(), ++steps) {
            media.read(element);
        }
        fuzzCheck(steps < kFuzzWalkLimit, "the media walk did not end");
    });
}

void walkCursor(storage::Track& track, storage::IRecordable& scratch) {
    engineMayRefuse([&] {
        int status = 0;
        int steps = 0;
        if (track.seekPageFirst()) {
            while (track.next(scratch, status) && ++steps < kFuzzWalkLimit) {
            }
        }
        fuzzCheck(steps < kFuzzWalkLimit, "a cursor walk did not end");
        steps = 0;
        if (track.seekPageLast()) {
            while (track.previous(scratch, status) && ++steps < kFuzzWalkLimit) {
            }
        }
        fuzzCheck(steps < kFuzzWalkLimit, "a backward cursor walk did not end");
    });
}

void runEveryQuery(FuzzContainer& container) {
    storage::Storage& s = container.storage();
    walkEveryTrack(s);
    const foundation::Interval all(foundation::DateTime(2026, 3, 1, 0, 0, 0),
                                   foundation::DateTime(2026, 3, 2, 23, 59, 59));
    if (auto* timeline = container.track<storage::Timeline>(storage::TrackSlot::Timeline)) {
        storage::TimelineElement entry;
        walkCursor(*timeline, entry);
    }
    if (auto* media = container.track<storage::MediaTrack>(storage::TrackSlot::Media)) {
        storage::MediaElement element;
        walkCursor(*media, element);
    }
    if (auto* events = container.track<storage::EventTrack>(storage::TrackSlot::Event)) {
        engineMayRefuse([&] {
            std::set<foundation::Date> dates;
            events->calendarDates(dates);
            events->calendar();
        });
        for (bool next : {true, false}) {
            engineMayRefuse([&] {
                storage::EventQuery query;
                query.interval = all;
                query.channelMask = foundation::BitMask32(0xFFFFFFFF);
                query.typeMask = foundation::BitMask32(0xFFFFFFFF);
                query.maxCount = 5;
                query.next = next;
                query.from = next ? UINT64_MAX : 0;
                std::vector<storage::EventElement> results;
                bool limited = false;
                events->elements(query, 1, results, false, limited);
                for (int page = 0; page < 20 && limited && !results.empty(); ++page) {
                    query.from = results.back().mediaID();
                    query.last = results.back();
                    results.clear();
                    events->elements(query, 1, results, true, limited);
                }
                results.clear();
                events->elementsBeforeOrEqual(UINT64_MAX, 0, false, query, results, limited);
                results.clear();
                events->elementsAfterOrEqual(0, UINT64_MAX, false, query, results, limited);
            });
        }
    }
    if (auto* texts = container.track<storage::TextInTrack>(storage::TrackSlot::TextIn)) {
        engineMayRefuse([&] {
            std::set<foundation::Date> dates;
            texts->calendarDates(dates);
            texts->sections();
            std::vector<storage::TextInElement> found;
            texts->searchTexts(all, {"coffee", "RECEIPT 0000", "z"}, true, found);
            found.clear();
            texts->searchTexts(all, {"Milk"}, false, found);
        });
        for (bool backward : {false, true}) {
            engineMayRefuse([&] {
                storage::TextInQuery query;
                query.interval = all;
                query.texts = {"receipt"};
                query.ignoreCase = true;
                query.maxCount = 4;
                query.backward = backward;
                std::vector<storage::TextInElement> results;
                bool limited = false;
                texts->search(query, 1, results, limited);
                for (int page = 0; page < 20 && limited && !results.empty(); ++page) {
                    query.from = results.back().id();
                    results.clear();
                    texts->search(query, 1, results, limited);
                }
            });
        }
    }
    if (auto* info = container.track<storage::InfoTrack>(storage::TrackSlot::Info)) {
        engineMayRefuse([&] {
            std::map<std::string, std::string> values;
            info->getValues(values);
        });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> image = patched(data, size);

    {
        FuzzContainer looking(image);
        bool opened = false;
        engineMayRefuse(
            [&] { opened = looking.storage().open("fuzz.strg", storage::StorageAccess::ReadOnly, 2); });
        if (opened) {
            runEveryQuery(looking);
        }
        engineMayRefuse([&] { looking.storage().close(false); });
        fuzzCheck(looking.image() == image, "a read-only open changed the image");
    }

    FuzzContainer writing(image);
    bool opened = false;
    engineMayRefuse(
        [&] { opened = writing.storage().open("fuzz.strg", storage::StorageAccess::Writable, 2); });
    if (opened) {
        runEveryQuery(writing);
        engineMayRefuse([&] {
            StreamWriter writer(writing, false);
            strgworkload::StreamSource source(seedStream(size, 12));
            strgworkload::StreamFrame frame;
            while (source.next(frame)) {
                writer.write(frame);
            }
        });
        runEveryQuery(writing);
    }
    engineMayRefuse([&] { writing.storage().close(true); });
    return 0;
}
