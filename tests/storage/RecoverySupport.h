#pragma once

// Builder images of a recording that stopped abruptly, for the recovery tests: media frames
// 1..N on a chain of media pages, a timeline indexing the first of them, a recording table
// ending in a stop, events; and a run that opens such an image, recovers it and reads back
// what an ordinary open then sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "storage/DiskStorage.h"
#include "storage/EventElement.h"
#include "storage/MediaElement.h"
#include "storage/RecordingTable.h"
#include "storage/RecordingTableElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/ResultSet.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgimage/Records.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/RecordingIo.h"

namespace storage::testing {

inline constexpr std::uint32_t kRecoveryPageSize = 8192;
inline constexpr std::uint32_t kRecoveryFreeRingPage = 1;
inline constexpr std::uint32_t kRecoveryJournalPage = 2;
inline constexpr std::uint32_t kRecoveryTimelinePage = 3;
inline constexpr std::uint32_t kRecoveryTablePage = 4;
inline constexpr std::uint32_t kRecoveryEventPage = 5;
inline constexpr std::uint32_t kRecoveryFirstMediaPage = 6;
inline constexpr std::uint32_t kRecoverySparePages = 24;
inline constexpr std::uint32_t kRecoveryFrameLength = 1500;

// Frames are perSecond to a second, from 10:00:00.
inline strgimage::StoredDateTime recoveryFrameTime(std::uint64_t id, std::uint32_t perSecond = 1) {
    const std::uint64_t seconds = id / perSecond;
    return {
        2026, 12, 1, 0, 10, static_cast<std::uint8_t>(seconds / 60), static_cast<std::uint8_t>(seconds % 60)};
}

// Where the builder puts timeline entry i (from 1): all on one page, in order.
inline strgimage::RecordPosition recoveryTimelinePosition(std::uint64_t i) {
    return {kRecoveryTimelinePage, static_cast<std::uint32_t>(128 + (i - 1) * 64)};
}

struct RecoveryEvent {
    std::uint64_t mediaId = 0;
    // Empty: the timeline position of the frame's entry.
    std::optional<strgimage::RecordPosition> reference;
    std::uint32_t channel = 1;
};

inline RecoveryEvent recoveryEvent(std::uint64_t mediaId,
                                   std::optional<strgimage::RecordPosition> reference = std::nullopt,
                                   std::uint32_t channel = 1) {
    RecoveryEvent event;
    event.mediaId = mediaId;
    event.reference = reference;
    event.channel = channel;
    return event;
}

struct RecoverySpec {
    strgimage::Order order = strgimage::Order::Little;
    std::uint32_t frames = 20;
    std::uint32_t indexed = 12;           // timeline entries for frames 1..indexed; 0: no timeline
    std::uint32_t tabled = 12;            // the table's stop names entry tabled; 0: no table
    bool freePages = true;                // spare pages after the media pages, in the free ring
    std::vector<std::uint32_t> sections;  // header offset 80 of the media pages, in chain order
    std::vector<RecoveryEvent> events;
    std::uint32_t perSecond = 1;
    std::set<std::uint64_t> audioIds;  // frames of kind 1
    // Timeline entries pointing elsewhere than at their frame; entries past the last frame
    // point at the last frame unless given here.
    std::map<std::uint64_t, strgimage::RecordPosition> entryPositions;
    // A text-in line with the ID after the last entry, on the event page, indexed by the timeline.
    bool textInAfter = false;
    // 0: every event on the event page; else the event track runs over pages of this many
    // events, the first on the event page and the others right after the media pages.
    std::uint32_t eventsPerPage = 0;
    // Text-in lines with these IDs on a track of their own after the media and event pages,
    // textInPerPage to a page (0: all on one); no timeline entry indexes them.
    std::vector<std::uint64_t> textInIds;
    std::uint32_t textInPerPage = 0;
    // The timeline entries with the IDs of textInIds index those lines (kind 3), not frames;
    // at their own positions unless entryPositions gives others.
    bool textInIndexed = false;
    // 0: every timeline entry on the timeline page; else this many to a page, the pages after
    // the text-in pages following the timeline page.
    std::uint32_t timelinePerPage = 0;
    // 0: one run from entry 1 to a stop at entry tabled, on the table page; else runs of this
    // many entries (a start and a stop each), tablePerPage elements to a page, the pages after
    // the timeline's following the table page.
    std::uint32_t tableRun = 0;
    std::uint32_t tablePerPage = 3;
    // 0: every entry a group of its own (frame index 0); else groups of this many entries, a key
    // frame and the frames that continue it, each linking back to the one before.
    std::uint32_t groupLength = 0;
    // 0: no recorder description; else an "INFO" chain of this many pages, two pairs to a page,
    // after the table's pages.
    std::uint32_t infoPages = 0;
    // A bad-page register ("BAD") of one page after the info pages, naming the page after it,
    // which is neither free nor in a chain.
    bool badRegister = false;
};

class RecoveryImage {
public:
    explicit RecoveryImage(const RecoverySpec& spec) : _spec(spec) {
        const std::uint32_t mediaPages = countMediaPages();
        const std::uint32_t usedPages = kRecoveryFirstMediaPage - 1 + mediaPages;
        _eventPages = {kRecoveryEventPage};
        for (std::uint32_t page = 1; page < eventPageCount(); ++page) {
            _eventPages.push_back(usedPages + page);
        }
        for (std::uint32_t page = 0; page < pagesFor(spec.textInIds.size(), spec.textInPerPage); ++page) {
            _textInPages.push_back(static_cast<std::uint32_t>(usedPages + _eventPages.size() + page));
        }
        // The last page in use so far.
        std::uint32_t nextPage =
            static_cast<std::uint32_t>(usedPages + _eventPages.size() + _textInPages.size()) - 1;
        _timelinePages = {kRecoveryTimelinePage};
        const std::uint32_t entries = spec.indexed + (spec.textInAfter ? 1 : 0);
        for (std::uint32_t page = 1; page < pagesFor(entries, spec.timelinePerPage); ++page) {
            _timelinePages.push_back(++nextPage);
        }
        _tablePages = {kRecoveryTablePage};
        for (std::uint32_t page = 1; page < pagesFor(tableElementCount(), tablePerPage()); ++page) {
            _tablePages.push_back(++nextPage);
        }
        for (std::uint32_t page = 0; page < spec.infoPages; ++page) {
            _infoPages.push_back(++nextPage);
        }
        if (spec.badRegister) {
            _badPage = ++nextPage;
            _registeredPage = ++nextPage;
        }
        const std::uint32_t firstFree = nextPage + 1;
        _pageCount = firstFree - 1 + (spec.freePages ? kRecoverySparePages : 0);
        strgimage::ImageOptions options;
        options.pageSize = kRecoveryPageSize;
        options.pageCount = _pageCount;
        options.order = spec.order;
        options.seed = 23;
        _builder = std::make_unique<strgimage::ImageBuilder>(options);
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < mediaPages; ++i) {
            numbers.push_back(kRecoveryFirstMediaPage + i);
        }
        _builder->addMediaChain(numbers, items());
        _mediaPages = numbers;
        stampFrames();
        for (std::size_t i = 0; i < spec.sections.size() && i < numbers.size(); ++i) {
            _builder->editHeader(numbers[i],
                                 [&](strgimage::PageHeader& h) { h.sectionId = spec.sections[i]; });
        }
        if (spec.indexed > 0) {
            addTimeline();
        }
        if (spec.tabled > 0) {
            addTable();
        }
        if (!spec.events.empty()) {
            addEvents();
        }
        if (!spec.textInIds.empty()) {
            addTextIns();
        }
        addRegisters();
        _builder->writeJournal(kRecoveryJournalPage, {});
        std::vector<strgimage::FreeInterval> free;
        if (spec.freePages) {
            free.push_back({firstFree, _pageCount});
        }
        _builder->writeFreeRing(kRecoveryFreeRingPage, free);
    }

    strgimage::ImageBuilder& builder() { return *_builder; }
    std::vector<std::uint8_t> disk() const { return _builder->diskBytes(); }
    const std::vector<std::uint32_t>& mediaPages() const { return _mediaPages; }
    std::uint32_t pageCount() const { return _pageCount; }
    // The event track's pages in chain order.
    const std::vector<std::uint32_t>& eventPages() const { return _eventPages; }
    // The text-in track's pages in chain order (of textInIds).
    const std::vector<std::uint32_t>& textInPages() const { return _textInPages; }
    strgimage::RecordPosition framePosition(std::uint64_t id) const { return _positions.at(id); }
    // The timeline's and the recording table's pages in chain order.
    const std::vector<std::uint32_t>& timelinePages() const { return _timelinePages; }
    const std::vector<std::uint32_t>& tablePages() const { return _tablePages; }
    // The recorder description's pages in chain order; the register's page and the one it names.
    const std::vector<std::uint32_t>& infoPages() const { return _infoPages; }
    std::uint32_t badPage() const { return _badPage; }
    std::uint32_t registeredPage() const { return _registeredPage; }
    // Where timeline entry i (from 1) lies.
    strgimage::RecordPosition timelinePosition(std::uint64_t i) const {
        if (_spec.timelinePerPage == 0) {
            return recoveryTimelinePosition(i);
        }
        return {_timelinePages.at((i - 1) / _spec.timelinePerPage),
                static_cast<std::uint32_t>(128 + ((i - 1) % _spec.timelinePerPage) * 64)};
    }
    // The recording table's elements in order: (ID, mask) of each.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tableElements() const {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> elements;
        for (std::uint64_t index = 1; index <= tableElementCount(); ++index) {
            elements.push_back({tableElementId(index), index % 2 == 1 ? 1u : 0u});
        }
        return elements;
    }
    // Where the text-in line of that ID lies (it must be one of textInIds).
    strgimage::RecordPosition textInPosition(std::uint64_t id) const {
        const auto at = std::find(_spec.textInIds.begin(), _spec.textInIds.end(), id);
        const auto index = static_cast<std::uint32_t>(at - _spec.textInIds.begin());
        const std::uint32_t perPage = _spec.textInPerPage == 0
                                          ? static_cast<std::uint32_t>(_spec.textInIds.size())
                                          : _spec.textInPerPage;
        return {_textInPages.at(index / perPage),
                static_cast<std::uint32_t>(128 + (index % perPage) * strgimage::TextInRecord::kSize)};
    }

private:
    std::vector<strgimage::MediaItem> items() const {
        std::vector<strgimage::MediaItem> frames;
        for (std::uint64_t id = 1; id <= _spec.frames; ++id) {
            const std::uint64_t length = _spec.groupLength == 0 ? 1 : _spec.groupLength;
            frames.push_back({.id = id,
                              .dataLength = kRecoveryFrameLength,
                              .frameIndex = static_cast<std::uint16_t>((id - 1) % length),
                              .group = static_cast<std::uint32_t>(
                                  _spec.groupLength == 0 ? id : (id - 1) / _spec.groupLength + 1)});
        }
        return frames;
    }

    static std::uint32_t pagesFor(std::size_t items, std::uint32_t perPage) {
        const auto count = static_cast<std::uint32_t>(items);
        return count == 0 ? 0 : perPage == 0 ? 1 : (count + perPage - 1) / perPage;
    }

    std::uint32_t tableElementCount() const {
        if (_spec.tabled == 0) {
            return 0;
        }
        return _spec.tableRun == 0 ? 2 : 2 * ((_spec.tabled + _spec.tableRun - 1) / _spec.tableRun);
    }

    std::uint32_t tablePerPage() const { return _spec.tableRun == 0 ? 2 : _spec.tablePerPage; }

    // Element index (from 1) is run (index - 1) / 2's start (odd) or stop (even).
    std::uint64_t tableElementId(std::uint64_t index) const {
        const std::uint64_t run = _spec.tableRun == 0 ? _spec.tabled : _spec.tableRun;
        const std::uint64_t start = (index - 1) / 2 * run + 1;
        return index % 2 == 1 ? start : std::min<std::uint64_t>(start + run - 1, _spec.tabled);
    }

    strgimage::RecordPosition tableElementPosition(std::uint64_t index) const {
        return {_tablePages.at((index - 1) / tablePerPage()),
                static_cast<std::uint32_t>(128 + ((index - 1) % tablePerPage()) * 64)};
    }

    std::uint32_t eventPageCount() const {
        return std::max(pagesFor(_spec.events.size(), _spec.eventsPerPage), 1u);
    }

    std::uint32_t countMediaPages() const {
        strgimage::ImageOptions options;
        options.pageSize = kRecoveryPageSize;
        options.pageCount = 200;
        strgimage::ImageBuilder probe(options);
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t i = 0; i < 150; ++i) {
            numbers.push_back(kRecoveryFirstMediaPage + i);
        }
        return static_cast<std::uint32_t>(probe.addMediaChain(numbers, items()).size());
    }

    // Gives every frame its time and notes where it lies.
    void stampFrames() {
        for (const std::uint32_t number : _mediaPages) {
            const strgimage::PageHeader header = _builder->header(number);
            std::uint64_t offset = header.firstItemOffset;
            for (std::uint32_t i = 0; i < header.itemCount; ++i) {
                const auto bytes = _builder->pageBytes(number);
                auto frame = strgimage::MediaHeader::decode(bytes.subspan(offset, 64), _spec.order);
                frame.dateTime = recoveryFrameTime(frame.id, _spec.perSecond);
                std::vector<std::uint8_t> encoded(64);
                frame.encode(encoded, _spec.order);
                _builder->writeBytes(number, static_cast<std::uint32_t>(offset), encoded);
                _positions[frame.id] = {number, static_cast<std::uint32_t>(offset)};
                offset += 64 + frame.dataLength + frame.extensionLength;
            }
        }
    }

    void addTimeline() {
        strgimage::ChainSpec timeline;
        timeline.type = "TIML";
        const std::uint32_t entries = _spec.indexed + (_spec.textInAfter ? 1 : 0);
        const std::uint32_t perPage = _spec.timelinePerPage == 0 ? entries : _spec.timelinePerPage;
        for (std::uint32_t i = 0; i < _timelinePages.size(); ++i) {
            timeline.pages.push_back(
                {_timelinePages[i], std::min(perPage, entries - i * perPage), i * perPage + 1});
        }
        timeline.pageChannelMask = 1;
        timeline.writeItem = [this](std::span<std::uint8_t> item, std::uint64_t id, strgimage::Order order) {
            strgimage::TimelineRecord entry;
            entry.kind = _spec.audioIds.contains(id) ? 1 : 0;
            entry.group = static_cast<std::uint32_t>(id);
            if (_spec.groupLength != 0) {
                entry.group = static_cast<std::uint32_t>((id - 1) / _spec.groupLength + 1);
                entry.frameIndex = static_cast<std::uint16_t>((id - 1) % _spec.groupLength);
            }
            entry.channelMask = 1;
            entry.dateTime = recoveryFrameTime(id, _spec.perSecond);
            entry.id = id;
            const auto given = _spec.entryPositions.find(id);
            entry.mediaPosition = given != _spec.entryPositions.end() ? given->second
                                  : _positions.contains(id)           ? _positions.at(id)
                                                                      : _positions.rbegin()->second;
            entry.previousPosition = id > 1 ? timelinePosition(id - 1) : strgimage::RecordPosition{};
            entry.mediaSize = 64 + kRecoveryFrameLength;
            if (_spec.textInIndexed &&
                std::find(_spec.textInIds.begin(), _spec.textInIds.end(), id) != _spec.textInIds.end()) {
                entry.kind = 3;
                entry.mediaPosition =
                    given != _spec.entryPositions.end() ? given->second : textInPosition(id);
                entry.previousPosition = {};
                entry.mediaSize = strgimage::TextInRecord::kSize;
            }
            if (_spec.textInAfter && id == _spec.indexed + 1) {
                entry.kind = 3;
                entry.mediaPosition = {kRecoveryEventPage, 128};
                entry.previousPosition = {};
                entry.mediaSize = strgimage::TextInRecord::kSize;
            }
            entry.encode(item, order);
        };
        _builder->addChain(timeline);
        if (_spec.textInAfter) {
            strgimage::ChainSpec text;
            text.type = "TEXT";
            text.itemSize = strgimage::TextInRecord::kSize;
            text.pages = {{kRecoveryEventPage, 1, _spec.indexed + 1}};
            strgimage::TextInRecord line;
            line.channelMask = 1;
            line.dateTime = recoveryFrameTime(_spec.indexed + 1, _spec.perSecond);
            line.text = "TOTAL 12.50";
            text.writeItem = strgimage::textInItems(line);
            _builder->addChain(text);
        }
    }

    // A run from entry 1, ended by a stop at entry tabled, as a flushed recorder leaves it (or
    // runs of tableRun entries); a stop links back to its run's start.
    void addTable() {
        strgimage::ChainSpec table;
        table.type = "RTBL";
        const std::uint32_t count = tableElementCount();
        const std::uint32_t perPage = tablePerPage();
        for (std::uint32_t i = 0; i < _tablePages.size(); ++i) {
            table.pages.push_back({_tablePages[i], std::min(perPage, count - i * perPage), i * perPage + 1});
        }
        table.pageChannelMask = 1;
        table.writeItem = [this](std::span<std::uint8_t> item, std::uint64_t index, strgimage::Order order) {
            strgimage::RecordingTableRecord element;
            element.recordingSectionId = 1;
            element.id = tableElementId(index);
            element.dateTime = recoveryFrameTime(element.id, _spec.perSecond);
            element.position = timelinePosition(element.id);
            if (index % 2 == 1) {
                element.mask = 1;
            } else {
                element.mask = 0;
                element.prevPosition = tableElementPosition(index - 1);
                element.prevMask = 1;
            }
            element.encode(item, order);
        };
        _builder->addChain(table);
        for (std::uint32_t i = 0; i < _tablePages.size(); ++i) {
            const std::uint64_t first = tableElementId(std::uint64_t{i} * perPage + 1);
            const std::uint64_t last = tableElementId(std::min<std::uint64_t>((i + 1) * perPage, count));
            _builder->editHeader(_tablePages[i], [&](strgimage::PageHeader& h) {
                h.firstItemId = first;
                h.lastItemId = last;
            });
        }
    }

    void addEvents() {
        strgimage::ChainSpec events;
        events.type = "EVNT";
        const auto count = static_cast<std::uint32_t>(_spec.events.size());
        const std::uint32_t perPage = _spec.eventsPerPage == 0 ? count : _spec.eventsPerPage;
        // Item IDs number the events from 1; each page's header then takes the media IDs.
        for (std::uint32_t i = 0; i < _eventPages.size(); ++i) {
            const std::uint32_t first = i * perPage;
            events.pages.push_back({_eventPages[i], std::min(perPage, count - first), first + 1});
        }
        events.pageChannelMask = 1;
        events.writeItem = [this](std::span<std::uint8_t> item, std::uint64_t index, strgimage::Order order) {
            const RecoveryEvent& spec = _spec.events.at(index - 1);
            strgimage::EventRecord event;
            event.type = 2;
            event.channel = spec.channel;
            event.mediaId = spec.mediaId;
            event.dateTime = recoveryFrameTime(spec.mediaId, _spec.perSecond);
            event.timelinePosition = spec.reference ? *spec.reference : timelinePosition(spec.mediaId);
            event.recordingSectionId = 1;
            event.encode(item, order);
        };
        const std::vector<strgimage::PageHeader> headers = _builder->addChain(events);
        for (std::uint32_t i = 0; i < _eventPages.size(); ++i) {
            const std::uint64_t first = _spec.events.at(headers[i].firstItemId - 1).mediaId;
            const std::uint64_t last = _spec.events.at(headers[i].lastItemId - 1).mediaId;
            _builder->editHeader(_eventPages[i], [&](strgimage::PageHeader& h) {
                h.firstItemId = first;
                h.lastItemId = last;
            });
        }
    }

    void addTextIns() {
        strgimage::ChainSpec text;
        text.type = "TEXT";
        text.itemSize = strgimage::TextInRecord::kSize;
        const auto count = static_cast<std::uint32_t>(_spec.textInIds.size());
        const std::uint32_t perPage = _spec.textInPerPage == 0 ? count : _spec.textInPerPage;
        for (std::uint32_t i = 0; i < _textInPages.size(); ++i) {
            const std::uint32_t first = i * perPage;
            text.pages.push_back({_textInPages[i], std::min(perPage, count - first), _spec.textInIds[first]});
        }
        text.writeItem = [this](std::span<std::uint8_t> item, std::uint64_t id, strgimage::Order order) {
            strgimage::TextInRecord line;
            line.channelMask = 1;
            line.id = id;
            line.dateTime = recoveryFrameTime(id, _spec.perSecond);
            line.sectionNumber = 1;
            line.text = "LINE " + std::to_string(id);
            line.encode(item, order);
        };
        _builder->addChain(text);
    }

    // Pairs "KEY n" = "VALUE n", n from 1 along the chain.
    void addRegisters() {
        if (!_infoPages.empty()) {
            strgimage::ChainSpec info;
            info.type = "INFO";
            info.itemSize = 64;
            for (const std::uint32_t page : _infoPages) {
                info.pages.push_back({page, 2, 0});
            }
            info.writeItem = [](std::span<std::uint8_t> item, std::uint64_t id, strgimage::Order) {
                const std::string key = "KEY " + std::to_string(id);
                const std::string value = "VALUE " + std::to_string(id);
                std::copy(key.begin(), key.end(), item.begin());
                std::copy(value.begin(), value.end(), item.begin() + 32);
            };
            _builder->addChain(info);
        }
        if (_badPage != 0) {
            strgimage::ChainSpec bad;
            bad.type = "BAD";
            bad.itemSize = 4;
            bad.pages.push_back({_badPage, 1, 0});
            bad.writeItem = [this](std::span<std::uint8_t> item, std::uint64_t, strgimage::Order order) {
                strgimage::put32(item, 0, _registeredPage, order);
            };
            _builder->addChain(bad);
        }
    }

    RecoverySpec _spec;
    std::unique_ptr<strgimage::ImageBuilder> _builder;
    std::vector<std::uint32_t> _infoPages;
    std::uint32_t _badPage = 0;
    std::uint32_t _registeredPage = 0;
    std::vector<std::uint32_t> _mediaPages;
    std::vector<std::uint32_t> _eventPages;
    std::vector<std::uint32_t> _textInPages;
    std::vector<std::uint32_t> _timelinePages;
    std::vector<std::uint32_t> _tablePages;
    std::map<std::uint64_t, strgimage::RecordPosition> _positions;
    std::uint32_t _pageCount = 0;
};

// A writable open of the image that loads no data track (as the correction runs, before the
// tracks are loaded), for calling the repair directly; the log goes to the trace only.
class RecoveryRun {
public:
    explicit RecoveryRun(std::vector<std::uint8_t> disk) : _memory(std::move(disk)), _faults(_memory) {}
    ~RecoveryRun() { close(); }
    RecoveryRun(const RecoveryRun&) = delete;
    RecoveryRun& operator=(const RecoveryRun&) = delete;

    void open() {
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_faults));
        withoutLogPage(*_storage);
        for (TrackSlot slot : {TrackSlot::Event, TrackSlot::Timeline, TrackSlot::RecordingTable,
                               TrackSlot::Media, TrackSlot::PreEvent, TrackSlot::TextIn}) {
            _storage->setTrack(slot, std::make_unique<EmptyTrack>());
        }
        ASSERT_TRUE(_storage->open("disk", StorageAccess::Writable, 1));
        _trace.clear();
    }
    void close() {
        if (_storage) {
            _storage->close(false);
            _storage.reset();
        }
    }

    DiskStorage& storage() { return *_storage; }
    // Every read of the page fails from now on.
    void failReadsOf(const strgimage::ImageBuilder& builder, std::uint32_t page) {
        _faults.failReads(builder.diskLayout().regionOffset() + builder.pageOffset(page), kRecoveryPageSize);
    }
    std::vector<std::string> log() const { return _trace.storageLog(); }
    std::vector<std::string> trace() const { return _trace.lines(); }
    bool logged(const std::string& line) const {
        const std::vector<std::string> lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::uint8_t> image() const { return _memory.image(); }

private:
    strgio::MemoryIo _memory;
    strgio::FaultIo _faults;
    TraceLines _trace;
    std::unique_ptr<DiskStorage> _storage;
};

// Reads back the record a delivered entry names, with the set that delivered it, and checks it.
using DeliveredReader = std::function<void(ResultSet& set, const TimelineElement& entry)>;

// The IDs a playback from the start (backward: from the end) delivers, in that order, each
// entry handed to read.
inline std::vector<std::uint64_t> deliveredIds(Storage& storage, bool backward, const DeliveredReader& read) {
    std::vector<std::uint64_t> ids;
    ResultSet set(storage);
    if (!(backward ? set.openAtEnd(storage, false) : set.open(storage, false))) {
        return ids;
    }
    const foundation::BitMask32 all(0xFFFFFFFF);
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    if (!set.current(frames, position)) {
        return ids;
    }
    do {
        for (const TimelineElement& entry : frames) {
            read(set, entry);
            ids.push_back(entry.id());
        }
        frames.clear();
    } while (backward ? set.previous(all, frames, position, stop) : set.next(all, frames, position, stop));
    return ids;
}

// The frame an entry names, its payload checked against the builder's.
inline void expectBuilderFrame(ResultSet& set, const TimelineElement& entry) {
    MediaElement media;
    const std::uint8_t* pieces[2] = {nullptr, nullptr};
    std::uint32_t lengths[2] = {0, 0};
    EXPECT_TRUE(set.readMedia(entry, media, pieces, lengths)) << entry.id();
    std::uint32_t index = 0;
    bool same = lengths[0] + lengths[1] == kRecoveryFrameLength;
    for (int piece = 0; piece < 2 && same; ++piece) {
        for (std::uint32_t i = 0; i < lengths[piece]; ++i, ++index) {
            same = same && pieces[piece][i] == strgimage::payloadByte(entry.id(), index);
        }
    }
    EXPECT_TRUE(same) << "payload of " << entry.id();
}

// What an ordinary look-only open of an image sees.
class RecoveredView {
public:
    // asStored: the open shows the image as it stands, not as a repair would keep it.
    explicit RecoveredView(std::vector<std::uint8_t> disk, bool asStored = false)
        : _disk(std::move(disk)), _medium(_disk) {
        _storage = std::make_unique<DiskStorage>("disk", openerFor(_medium));
        _storage->setRepairOnOpen(!asStored);
        _opened = _storage->open("disk", StorageAccess::ReadOnly, 0);
    }
    ~RecoveredView() { _storage->close(false); }
    RecoveredView(const RecoveredView&) = delete;
    RecoveredView& operator=(const RecoveredView&) = delete;

    bool opened() const { return _opened; }
    DiskStorage& storage() { return *_storage; }
    // The image opened, as given.
    const std::vector<std::uint8_t>& disk() const { return _disk; }

    template <typename Element>
    std::vector<Element> items(PageType type) {
        std::vector<Element> result;
        if (!_storage->superBlock().hasTrack(type)) {
            return result;
        }
        TrackIterator iterator(*_storage, type);
        Element element;
        for (iterator.toFirst(); iterator.isValid(); iterator.next()) {
            iterator.read(element);
            result.push_back(element);
        }
        return result;
    }

    // The IDs a forward playback delivers, each frame's payload checked against the builder's.
    std::vector<std::uint64_t> playedIds();

private:
    const std::vector<std::uint8_t> _disk;
    strgio::CopyOnWriteIo _medium;
    std::unique_ptr<DiskStorage> _storage;
    bool _opened = false;
};

inline std::vector<std::uint64_t> RecoveredView::playedIds() {
    return deliveredIds(*_storage, false, expectBuilderFrame);
}

// Opens that only look (read-only, and writable in mode 0) write nothing to the image, whatever
// state it is in.
inline void expectLookOnlyOpensWriteNothing(const std::vector<std::uint8_t>& disk) {
    for (const StorageAccess access : {StorageAccess::ReadOnly, StorageAccess::Writable}) {
        strgio::MemoryIo memory(disk);
        strgio::RecordingIo recording(memory);
        DiskStorage storage("disk", openerFor(recording));
        try {
            storage.open("disk", access, 0);
        } catch (const foundation::Exception&) {
            // A refusal is an answer too; what counts is that nothing was written.
        }
        storage.close(false);
        EXPECT_TRUE(recording.writeRanges().empty())
            << (access == StorageAccess::ReadOnly ? "read-only" : "mode 0");
        EXPECT_EQ(memory.image(), disk);
    }
}

inline std::vector<std::uint64_t> idRange(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = first; id <= last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// The pages of the image strginspect finds in no chain, not free and not named by the bad-page
// register.
inline std::set<std::uint32_t> unaccountedPageSet(const std::vector<std::uint8_t>& image) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    std::set<std::uint32_t> unaccounted;
    for (const strgimage::FreeInterval& run : report.accounting.lost) {
        for (std::uint64_t page = run.first; page <= run.last; ++page) {
            unaccounted.insert(static_cast<std::uint32_t>(page));
        }
    }
    return unaccounted;
}

// The pages a repair says it could neither keep nor free: those strictly between the ends its
// line "<type> pages between A and B, if any, cannot be found: neither kept nor freed" names,
// along that track's chain in the image it repaired. Readable pages between two unreadable
// ones that nothing names cannot be told from pages of nothing.
inline std::set<std::uint32_t> pagesNamedUnfindable(const std::vector<std::uint8_t>& before,
                                                    const std::vector<std::string>& log) {
    std::set<std::uint32_t> pages;
    const strgimage::Report report = strgimage::inspectBytes(before, "disk");
    for (const std::string& line : log) {
        char type[5] = {};
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        if (std::sscanf(line.c_str(), "[CORRECTION] %4c pages between %u and %u", type, &from, &to) != 3 ||
            !line.ends_with(", if any, cannot be found: neither kept nor freed")) {
            continue;
        }
        for (const strgimage::ChainReport& chain : report.chains) {
            if (chain.entry.type != strgimage::code(type)) {
                continue;
            }
            bool between = false;
            for (const strgimage::PageReport& page : chain.pages) {
                if (page.number == to) {
                    break;
                }
                if (between) {
                    pages.insert(page.number);
                }
                between = between || page.number == from;
            }
        }
    }
    return pages;
}

// A repair's image against the one before it: the repair lost no page (a page in no chain,
// not free and not registered bad is lost space) beyond those the image had already lost and
// those its log says it could not find.
inline void expectNoPageLost(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& before,
                             const std::vector<std::string>& log = {}) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    std::set<std::uint32_t> excused = unaccountedPageSet(before);
    excused.merge(pagesNamedUnfindable(before, log));
    std::string lost;
    for (const std::uint32_t page : unaccountedPageSet(image)) {
        if (!excused.contains(page)) {
            lost += " " + std::to_string(page);
        }
    }
    EXPECT_TRUE(lost.empty()) << "pages in no chain, not free:" << lost << "\n"
                              << strgimage::renderText(report);
}

// The same, and strginspect finds no other fault in the image.
inline void expectRecoveredConsistent(const std::vector<std::uint8_t>& image,
                                      const std::vector<std::uint8_t>& before,
                                      const std::vector<std::string>& log = {}) {
    const strgimage::Report report = strgimage::inspectBytes(image, "disk");
    EXPECT_EQ(report.problemsBesidesLostPages(), std::vector<std::string>{}) << strgimage::renderText(report);
    expectNoPageLost(image, before, log);
}

}  // namespace storage::testing
