/*
 * Fills a storage with a repeatable camera stream and then reads it back through its tracks and
 * queries, looking for crashes, foreign exceptions and walks without an end rather than for right
 * answers. fuzzStream describes a stream, streamFrames makes and keeps its frames, and
 * StreamWriter records them. runEveryQuery first walks the tracks, then gathers section IDs from
 * several sources into one set and puts the per-section queries to all of them. Related calls
 * share an engineMayRefuse block, so a refusal ends that block and the next one still runs. The
 * kept frames and image buffers live as long as the process and have no lock, so they expect a
 * single thread.
 */
#pragma once

// What the storage fuzz targets share: the stream written through a storage, the walks of every
// track and every query a storage answers, each bounded so that a damaged chain cannot hang a
// run. Only the engine's own refusals (OndrelException, IOException) may end a query; anything
// else escapes and is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/Interval.h"
#include "storage/EventTrack.h"
#include "storage/InfoTrack.h"
#include "storage/MediaElement.h"
#include "storage/MediaTrack.h"
#include "storage/OndrelException.h"
#include "storage/RecordingSection.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/TextInTrack.h"
#include "storage/Timeline.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IOException.h"
#include "storage/util/TrackIterator.h"
#include "tools/strgworkload/StreamSource.h"

namespace storagefuzz {

// Walks stop here even when a damaged chain never ends; the engine must stop on its own first.
inline constexpr int kFuzzWalkLimit = 100000;

// Two cameras' seeded stream from just before midnight, an event every three seconds: what the
// storage targets record their seed containers from. maxPayload bounds a frame's bytes.
inline strgworkload::StreamOptions fuzzStream(std::uint32_t seed, std::int64_t seconds,
                                              std::uint32_t maxPayload) {
    strgworkload::StreamOptions options;
    options.seed = seed;
    options.cameras = 2;
    options.seconds = seconds;
    // The stream starts 20 seconds before midnight, so one of 60 seconds has its last 40 on 2
    // March and gives the date queries two days to find.
    options.start = foundation::DateTime(2026, 3, 1, 23, 59, 40);
    options.eventEvery = 3;
    options.minPayload = 100;
    options.maxPayload = maxPayload;
    return options;
}

// Streams a run appends are seeded by the input; this many different ones are made.
inline constexpr std::uint32_t kAppendedStreamCount = 16;

// The frames of fuzzStream(seed, seconds, maxPayload), made on first use and kept: making the
// payloads and their checksums under the sanitizers cost about as much as writing them through
// the storage, on every input.
inline const std::vector<strgworkload::StreamFrame>& streamFrames(std::uint32_t seed, std::int64_t seconds,
                                                                  std::uint32_t maxPayload) {
    // A std::map never moves its values, so a reference returned earlier stays good when other
    // streams are added later.
    static std::map<std::tuple<std::uint32_t, std::int64_t, std::uint32_t>,
                    std::vector<strgworkload::StreamFrame>>
        made;
    // try_emplace adds an empty vector just when the key is new, and fresh then says that it still
    // has to be filled. The key holds all three arguments, since a change in any of them gives a
    // different stream.
    const auto [at, fresh] = made.try_emplace({seed, seconds, maxPayload});
    if (fresh) {
        strgworkload::StreamSource source(fuzzStream(seed, seconds, maxPayload));
        strgworkload::StreamFrame frame;
        while (source.next(frame)) {
            at->second.push_back(frame);
        }
    }
    return at->second;
}

// Image-sized buffers kept from run to run. Each run copies its image several times; a fresh
// allocation of an image's size each time (page faults and the zero fill, under ASan) took most
// of a run, a copy into a kept buffer is one memcpy.
class ImageBuffers {
public:
    // Takes the buffer given back last, or starts with an empty one if none is spare. assign()
    // sets the length to the image's and reuses the old memory when its capacity is large enough.
    // The caller owns the result and has to hand it to giveBack() for the memory to be used again.
    std::vector<std::uint8_t> copyOf(const std::vector<std::uint8_t>& image) {
        std::vector<std::uint8_t> buffer;
        if (!_spare.empty()) {
            buffer = std::move(_spare.back());
            _spare.pop_back();
        }
        buffer.assign(image.begin(), image.end());
        return buffer;
    }
    // The buffer comes by value, so the caller should move it in; passing a named vector without
    // std::move would copy it and lose the saving. The old contents stay until copyOf() overwrites
    // them.
    void giveBack(std::vector<std::uint8_t> buffer) { _spare.push_back(std::move(buffer)); }

private:
    std::vector<std::vector<std::uint8_t>> _spare;
};

// A static inside an inline function is one object for the whole program, so all source files that
// include this header share the same spare buffers.
inline ImageBuffers& imageBuffers() {
    static ImageBuffers buffers;
    return buffers;
}

// Aborts instead of throwing, so that engineMayRefuse cannot swallow a failed check, and unlike
// assert it also works in builds with NDEBUG.
inline void fuzzCheck(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

// The cast works on the address, so a track of another class gives nullptr, where a cast of the
// reference would throw std::bad_cast. Callers skip their queries on nullptr.
template <typename T>
T* trackIn(storage::Storage& s, storage::TrackSlot slot) {
    return dynamic_cast<T*>(&s.track(slot));
}

// Writes the stream's frames through the storage in the engine's recording order: the record,
// then its timeline entry; events point at the last video frame of their camera.
class StreamWriter {
public:
    explicit StreamWriter(storage::Storage& storage) : _storage(storage) {}

    void writeAll(const std::vector<strgworkload::StreamFrame>& frames) {
        for (const strgworkload::StreamFrame& frame : frames) {
            write(frame);
        }
    }

    // Frames have to arrive in stream order, because an event is tied to whatever video frame this
    // writer recorded last for the same channel slot.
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
                // The record goes first because its position is an argument of the timeline entry.
                // The media element holds a pointer into the frame's payload, and the frame
                // outlives both calls.
                const storage::PagePosition at = _storage.writeMedia(media);
                storage::TimelineElement entry;
                const storage::PagePosition indexed = _storage.writeTimelineEntry(media, at, entry);
                // With a null position there is no timeline entry for an event to point at, so the
                // previous video frame stays the target. The ID is read after the writes, as
                // nothing in this method sets it.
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
                // ID 0 is the array's starting value and means that no video frame has been noted
                // for this slot; the event is then left out, since it would have nothing to refer
                // to.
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
    // Indexed by channel modulo 64, which keeps any channel number inside the array; channels 1
    // and 65 would share slot 1.
    std::pair<std::uint64_t, storage::PagePosition> _lastVideo[64] = {};
};

// Runs the action and drops the engine's two refusal exceptions. What the action had done before
// the refusal stays done, and the rest of it is skipped, so calls that should run regardless of
// each other need separate blocks.
template <typename Action>
void engineMayRefuse(Action&& action) {
    try {
        action();
    } catch (const storage::OndrelException&) {
    } catch (const storage::IOException&) {
    }
}

inline void walkEveryTrack(storage::Storage& s) {
    for (storage::PageType type : {storage::PageType::Timeline, storage::PageType::Media,
                                   storage::PageType::Event, storage::PageType::TextIn,
                                   storage::PageType::Info, storage::PageType::Log, storage::PageType::Bad}) {
        // A block for each page type, so that a damaged track does not keep the others from being
        // walked.
        engineMayRefuse([&] {
            storage::TrackIterator forward(s, type);
            storage::TimelineElement scratch;
            int steps = 0;
            for (forward.toFirst(); forward.isValid() && steps < kFuzzWalkLimit; forward.next(), ++steps) {
                // The size itself is not needed; asking for it makes the engine look at the item
                // as well as step over it.
                forward.currentItemSize();
            }
            // steps equals the limit both when the walk was cut off and when it ended after
            // exactly that many items, so a sound track has to hold fewer than 100000.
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

// Walks by the track's own cursor, which decodes records into scratch, so scratch must be the
// element type that belongs to the track. steps grows after a successful read; a track without a
// first page leaves it at 0 and passes the check.
inline void walkCursor(storage::Track& track, storage::IRecordable& scratch) {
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

inline void runEveryQuery(storage::Storage& s) {
    walkEveryTrack(s);
    // Covers both days that a stream from fuzzStream can touch when it lasts no longer than a day.
    const foundation::Interval all(foundation::DateTime(2026, 3, 1, 0, 0, 0),
                                   foundation::DateTime(2026, 3, 2, 23, 59, 59));
    if (auto* timeline = trackIn<storage::Timeline>(s, storage::TrackSlot::Timeline)) {
        storage::TimelineElement entry;
        walkCursor(*timeline, entry);
    }
    if (auto* media = trackIn<storage::MediaTrack>(s, storage::TrackSlot::Media)) {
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
    // A set, because the same section turns up under several masks and from several calls, and the
    // costly queries below should run once for it.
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
        // The first section's ID goes in without a look at whether the section can be read, as
        // does the last one's below, so the later queries may also be asked for sections that a
        // damaged table cannot deliver.
        sections.insert(s.firstSectionID());
    });
    if (auto* table = trackIn<storage::RecordingTable>(s, storage::TrackSlot::RecordingTable)) {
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
                // The searches by ID need a real ID to start from, so they depend on the section's
                // first record being readable; the searches by time below run either way.
                if (table->readSectionStart(section, element)) {
                    table->sectionOfID(element.id());
                    table->isFirstIDOfSection(element.id());
                    table->findFirstAfterID(element.id(), foundation::BitMask32(1), element, true);
                    // Starts 50 IDs further on so that the backward search has records to pass:
                    // from ID 100 it looks back from 150.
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
                // A small count makes paging likely: 12 matching events would come as pages of 5,
                // 5 and 2.
                query.maxCount = 5;
                query.next = next;
                // The first page starts from one end of the 64-bit ID range, depending on the
                // direction; later pages start from the last result.
                query.from = next ? UINT64_MAX : 0;
                std::vector<storage::EventElement> results;
                bool limited = false;
                s.eventElements(query, section, results, false, limited);
                // Twenty pages are the bound here, since a damaged chain could report more results
                // forever. The test for empty results also protects back(), which needs an
                // element.
                for (int page = 0; page < 20 && limited && !results.empty(); ++page) {
                    query.from = results.back().mediaID();
                    // The last result is copied into the query before clear() destroys it. The
                    // flag after results is false for the first page and true for the following
                    // ones.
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
                // The loop's direction flag is used again here, so the text search also runs both
                // ways.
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
        // In the same block as the searches, so this is reached when neither of them was refused.
        if (auto* texts = trackIn<storage::TextInTrack>(s, storage::TrackSlot::TextIn)) {
            texts->sections();
        }
    });
    engineMayRefuse([&] {
        std::map<std::string, std::string> values;
        s.readRecorderDescription(values);
        std::string value;
        s.readInfo("Model", value);
    });
    if (auto* info = trackIn<storage::InfoTrack>(s, storage::TrackSlot::Info)) {
        // A block of its own, so that the track is still read directly when the storage's
        // description above was refused.
        engineMayRefuse([&] {
            std::map<std::string, std::string> values;
            info->getValues(values);
        });
    }
}

}  // namespace storagefuzz
