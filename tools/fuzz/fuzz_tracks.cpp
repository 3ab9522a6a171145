// Fuzz target: the tracks over a damaged storage. The seed is a small container the engine
// records from the stream source (timeline, recording table, media, events, text-in, info);
// each input is a patch list applied to a copy of it. The patched image is opened read-only,
// every query runs and the storage closes; the image must come out unchanged. Then a copy opens
// writable, takes more of the stream, runs the queries again and closes with a flush.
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
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/RecordingSection.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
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

// A container storage on a memory image.
class FuzzContainer {
public:
    explicit FuzzContainer(std::vector<std::uint8_t> image) : _io(std::move(image)) {
        _storage.setHandleOpener([this](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
            return std::make_unique<strgio::BorrowedIo>(_io);
        });
        _storage.setStorageSize(kFuzzStorageSize);
    }

    storage::FileStorage& storage() { return _storage; }
    std::vector<std::uint8_t> image() const { return _io.image(); }
    template <typename T>
    T* track(storage::TrackSlot slot) {
        return dynamic_cast<T*>(&_storage.track(slot));
    }

private:
    strgio::MemoryIo _io;
    storage::FileStorage _storage;
};

// Writes the stream's frames through the storage in the engine's recording order: the record,
// then its timeline entry; events point at the last video frame of their camera.
class StreamWriter {
public:
    explicit StreamWriter(storage::Storage& storage) : _storage(storage) {}

    void write(const strgworkload::StreamFrame& frame) {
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
                const storage::PagePosition at = _storage.writeMedia(media);
                storage::TimelineElement entry;
                const storage::PagePosition indexed = _storage.writeTimelineEntry(media, at, entry);
                if (frame.kind == strgworkload::FrameKind::Video && !indexed.isNull()) {
                    _lastVideo[frame.channel % 64] = {media.id(), indexed};
                }
                break;
            }
            case strgworkload::FrameKind::TextIn: {
                storage::TextInElement line;
                line.setDateTime(frame.time);
                line.setText(frame.text);
                line.setSource(1);
                line.setChannelMask(frame.channelMask);
                _storage.writeTextIn(line);
                break;
            }
            case strgworkload::FrameKind::Event: {
                const auto& [id, position] = _lastVideo[frame.channel % 64];
                if (id != 0) {
                    storage::EventElement event;
                    event.setMediaID(id);
                    event.setDateTime(frame.time);
                    event.setType(frame.eventType);
                    event.setChannel(frame.channelMask);
                    event.setTimelinePosition(position);
                    _storage.writeEvent(event, false);
                }
                break;
            }
        }
    }

private:
    storage::Storage& _storage;
    std::pair<std::uint64_t, storage::PagePosition> _lastVideo[64] = {};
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
        StreamWriter writer(container.storage());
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
    engineMayRefuse([&] {
        foundation::Interval interval;
        s.recordedInterval(interval);
        std::vector<foundation::Interval> intervals;
        s.recordedIntervals(intervals);
        std::set<foundation::Date> dates;
        s.recordedDates(dates);
        s.eventCalendar(dates);
        s.textInCalendar(dates);
    });
    std::set<std::uint32_t> sections;
    for (std::uint32_t mask : {0u, 1u, 2u, 0x8000u}) {
        engineMayRefuse([&] {
            std::vector<storage::RecordingTimeSlice> slices;
            s.timeSlices(foundation::BitMask32(mask), all, slices);
            std::vector<std::uint32_t> found;
            s.findSections(foundation::BitMask32(mask), all, found);
            sections.insert(found.begin(), found.end());
        });
    }
    engineMayRefuse([&] {
        s.sectionsInInterval(all, sections);
        sections.insert(s.firstSectionID());
    });
    if (auto* table = container.track<storage::RecordingTable>(storage::TrackSlot::RecordingTable)) {
        engineMayRefuse([&] {
            std::vector<storage::SectionDate> dates;
            table->sectionDates(dates);
            sections.insert(table->lastSectionID());
            std::vector<storage::RecordingTableElement> elements;
            table->collectElements(foundation::BitMask32(0xFFFFFFFF), all, elements);
        });
        for (std::uint32_t section : sections) {
            engineMayRefuse([&] {
                storage::RecordingSection found;
                table->section(section, found);
                table->nextSection(section, found);
                table->previousSection(section, found);
                storage::RecordingTableElement element;
                if (table->readSectionStart(section, element)) {
                    table->sectionOfID(element.id());
                    table->isFirstIDOfSection(element.id());
                    table->findFirstAfterID(element.id(), foundation::BitMask32(1), element, true);
                    table->findLastBeforeID(element.id() + 50, foundation::BitMask32(2), element, false);
                }
                storage::PagePosition position;
                table->findFirstAtOrAfter(section, foundation::BitMask32(1), all.from(), element, true);
                table->findLastAtOrBefore(section, foundation::BitMask32(3), all.to(), element, position,
                                          false);
                table->seekInSection(section, foundation::BitMask32(0xFFFFFFFF), all, element, position,
                                     true);
                table->findRunEnd(section, foundation::BitMask32(1), all, element);
                table->isRecorded(section, foundation::BitMask32(2), all);
            });
        }
    }
    for (std::uint32_t section : sections) {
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
                s.eventElements(query, section, results, false, limited);
                for (int page = 0; page < 20 && limited && !results.empty(); ++page) {
                    query.from = results.back().mediaID();
                    query.last = results.back();
                    results.clear();
                    s.eventElements(query, section, results, true, limited);
                }
            });
            engineMayRefuse([&] {
                storage::TextInQuery query;
                query.interval = all;
                query.texts = {"receipt"};
                query.ignoreCase = true;
                query.maxCount = 4;
                query.backward = next;
                std::vector<storage::TextInElement> results;
                bool limited = false;
                s.findTextIns(query, section, results, limited);
                for (int page = 0; page < 20 && limited && !results.empty(); ++page) {
                    query.from = results.back().id();
                    results.clear();
                    s.findTextIns(query, section, results, limited);
                }
                std::uint64_t id = 0;
                s.findFirstAtOrAfter(section, all, id);
            });
        }
    }
    engineMayRefuse([&] {
        std::vector<storage::TextInElement> found;
        s.findTextInsIn(all, {"coffee", "RECEIPT 0000", "z"}, true, found);
        found.clear();
        s.findTextInsIn(all, {"Milk"}, false, found);
        if (auto* texts = container.track<storage::TextInTrack>(storage::TrackSlot::TextIn)) {
            texts->sections();
        }
    });
    engineMayRefuse([&] {
        std::map<std::string, std::string> values;
        s.readRecorderDescription(values);
        std::string value;
        s.readInfo("Model", value);
    });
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
            StreamWriter writer(writing.storage());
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
