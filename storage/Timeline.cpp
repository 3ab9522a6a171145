#include "storage/Timeline.h"

#include <cinttypes>

#include "foundation/Trace.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

// What admission and the entry take from an indexed record.
struct Indexed {
    std::uint32_t kind = 0;
    std::uint32_t frameIndex = 0;
    std::uint32_t group = 0;
    std::uint32_t secondMask = 0;
    foundation::DateTime dateTime;
};

Indexed describe(const IRecordable& record) {
    Indexed result;
    if (const auto* media = recordAs<MediaElement>(record)) {
        result.kind = media->kind();
        result.frameIndex = media->frameIndex();
        result.group = media->group();
        result.secondMask = media->secondMask();
        result.dateTime = media->dateTime();
    } else if (const auto* text = recordAs<TextInElement>(record)) {
        result.kind = text->kind();
        result.frameIndex = text->sequence();
        result.group = text->source();
        result.secondMask = text->secondMask();
        result.dateTime = text->dateTime();
    } else if (const auto* entry = recordAs<TimelineElement>(record)) {
        result.kind = entry->kind();
        result.frameIndex = entry->frameIndex();
        result.group = entry->group();
        result.secondMask = entry->secondMask();
        result.dateTime = entry->dateTime();
    }
    return result;
}

}  // namespace

void Timeline::clearCaches() {
    _lastVideo.clear();
    for (auto& positions : _lastPositions) {
        positions.clear();
    }
}

void Timeline::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    Track::init(storage, write, pageNumber);
    clearCaches();
    if (write && pageNumber != 0) {
        scanLastPage();
        loadFirstPage();
    }
}

bool Timeline::close(bool flush) {
    const bool ok = Track::close(flush);
    clearCaches();
    return ok;
}

void Timeline::overwrite(std::uint64_t id) {
    TimelineElement scratch;
    overwriteBefore(id, scratch);
}

void Timeline::truncateAfter(std::uint64_t id, IRecordable& scratch) {
    Track::truncateAfter(id, scratch);
    clearCaches();
    if (!isEmpty()) {
        scanLastPage();
    }
}

void Timeline::scanEarlierEntries(std::size_t lookBack) {
    if (isEmpty()) {
        return;
    }
    TrackIterator walk(storage(), PageType::Timeline);
    TimelineElement entry;
    std::size_t seen = 0;
    for (walk.toLast(); walk.isValid() && seen < lookBack; walk.previous(), ++seen) {
        walk.read(entry);
        const std::uint32_t kind = entry.kind();
        const std::uint32_t mask = entry.channelMask();
        if (kind >= kKinds || _lastPositions[kind].contains(mask)) {
            continue;
        }
        _lastPositions[kind][mask] = walk.position();
        if (kind == 0 && _lastVideo.find(mask) == nullptr) {
            _lastVideo[mask] = {entry.group(), entry.frameIndex()};
        }
    }
}

bool Timeline::admit(const IRecordable& record) {
    const Indexed indexed = describe(record);
    if (indexed.kind >= kKinds) {
        return false;
    }
    const std::uint32_t mask = record.channelMask();
    if (indexed.frameIndex != 0 && indexed.kind != 3) {
        const auto* last = _lastVideo.find(mask);
        if (last == nullptr || last->first != indexed.group || last->second + 1 != indexed.frameIndex) {
            return false;
        }
    }
    if (indexed.kind == 0) {
        _lastVideo[mask] = {indexed.group, indexed.frameIndex};
    }
    return true;
}

void Timeline::scanLastPage() {
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded()) {
        return;
    }
    std::uint32_t pending = page->channelMask();
    TimelineElement entry;
    for (std::uint32_t i = page->itemCount(); i > 0 && pending != 0; --i) {
        const std::uint64_t offset = page->firstItemOffset() + std::uint64_t{i - 1} * 64;
        if (offset + 64 > page->pageSize()) {
            continue;
        }
        entry.readAt(page->buffer(), offset);
        const std::uint32_t kind = entry.kind();
        const std::uint32_t mask = entry.channelMask();
        if (kind >= kKinds || _lastPositions[kind].contains(mask)) {
            continue;
        }
        _lastPositions[kind][mask] = PagePosition{page->pageNumber(), static_cast<std::uint32_t>(offset)};
        if (kind == 0) {
            _lastVideo[mask] = {entry.group(), entry.frameIndex()};
            pending &= ~mask;
        }
    }
}

PagePosition Timeline::write(const IRecordable& record, const PagePosition& position,
                             TimelineElement& entry) {
    const Indexed indexed = describe(record);
    const std::uint32_t mask = record.channelMask();
    if (indexed.kind >= kKinds) {
        foundation::tracePrintf("[IGNORE] Timeline::write() KIND %u %" PRIu64, indexed.kind, record.id());
        return {};
    }
    if (indexed.frameIndex != 0 && indexed.kind != 3) {
        const auto* last = _lastVideo.find(mask);
        // Taken in 32 bits: a frame after index 65535 never continues its group.
        if (last == nullptr || last->first != indexed.group || last->second + 1 != indexed.frameIndex) {
            foundation::tracePrintf("[IGNORE] Timeline::write() NEED KEY %" PRIu64, record.id());
            return {};
        }
    }
    entry.setKind(indexed.kind);
    entry.setChannelMask(mask);
    entry.setSecondMask(indexed.secondMask);
    entry.setDateTime(indexed.dateTime);
    entry.setGroup(indexed.group);
    entry.setFrameIndex(static_cast<std::uint16_t>(indexed.frameIndex));
    entry.setId(record.id());
    entry.setMediaPosition(position);
    entry.setPreviousPosition(_lastPositions[indexed.kind][mask]);
    entry.setMediaSize(static_cast<std::uint32_t>(record.headerSize() + record.payloadSize()));
    _pending = &entry;
    PagePosition result;
    try {
        result = write(entry);
    } catch (...) {
        _pending = nullptr;
        throw;
    }
    _pending = nullptr;
    // Looked up again: writing may have cut the track, and the caches with it.
    _lastPositions[indexed.kind][mask] = result;
    if (indexed.kind == 0) {
        _lastVideo[mask] = {indexed.group, indexed.frameIndex};
    }
    Page* current = currentPage();
    if (!overwritePage().isLoaded() && current != nullptr && current->isLoaded() &&
        current->previous() != 0) {
        loadFirstPage();
    }
    return result;
}

PagePosition Timeline::write(const IRecordable& record) {
    Page* current = currentPage();
    const bool closing =
        current == nullptr || !current->isLoaded() || current->buffer().remaining() < itemSize();
    if (!closing || _pending == nullptr || current == nullptr || !current->isLoaded()) {
        return Track::write(record);
    }
    // The page closes before the entry is written: a back link into it must follow it when
    // saving it moved it to another number.
    const std::uint32_t closed = current->pageNumber();
    startNewPage();
    Page* fresh = currentPage();
    if (_pending->previousPosition().page == closed && fresh->pageNumber() != closed &&
        fresh->previous() != closed) {
        _pending->setPreviousPosition(PagePosition{fresh->previous(), _pending->previousPosition().offset});
    }
    return Track::write(*_pending);
}

void Timeline::movePage(Page& page, std::uint32_t oldNumber, std::uint32_t newNumber) {
    TimelineElement entry;
    for (std::uint32_t i = page.itemCount(); i > 0; --i) {
        const std::uint64_t offset = page.firstItemOffset() + std::uint64_t{i - 1} * 64;
        if (offset + 64 > page.pageSize()) {
            continue;
        }
        entry.readAt(page.buffer(), offset);
        if (entry.previousPosition().page == oldNumber) {
            entry.setPreviousPosition(PagePosition{page.pageNumber(), entry.previousPosition().offset});
            entry.writeAt(page.buffer(), offset);
        }
    }
    for (auto& positions : _lastPositions) {
        positions.forEach([&](std::uint32_t, PagePosition& position) {
            if (position.page == oldNumber) {
                position.page = newNumber;
            }
            return false;
        });
    }
}

void Timeline::repointPage(std::uint32_t oldPage, std::uint32_t newPage) {
    moveIndexedPage(oldPage, newPage, 0);
}

void Timeline::moveIndexedPage(std::uint32_t oldNumber, std::uint32_t newNumber, std::uint32_t stopNumber) {
    Page* current = currentPage();
    if (current == nullptr || !current->isLoaded()) {
        return;
    }
    Page visited(storage().superBlock(), storage().pageCache());
    Page* page = current;
    TimelineElement entry;
    std::uint32_t steps = 0;
    while (true) {
        foundation::tracePrintf("%d page cur item count = %d", static_cast<int>(page->pageNumber()),
                                static_cast<int>(page->itemCount()));
        bool stop = false;
        for (std::uint32_t i = page->itemCount(); i > 0; --i) {
            const std::uint64_t offset = page->firstItemOffset() + std::uint64_t{i - 1} * 64;
            if (offset + 64 > page->pageSize()) {
                continue;
            }
            entry.readAt(page->buffer(), offset);
            if (entry.mediaPosition().page == stopNumber && stopNumber != 0) {
                stop = true;
                break;
            }
            if (entry.mediaPosition().page == oldNumber) {
                entry.setMediaPosition(PagePosition{newNumber, entry.mediaPosition().offset});
                entry.writeAt(page->buffer(), offset);
            }
        }
        if (page != current) {
            storage().savePage(*page);
        }
        const std::uint32_t previousNumber = page->previous();
        if (stop || previousNumber == 0 || ++steps > storage().pageCount()) {
            break;
        }
        visited.load(previousNumber, false);
        if (visited.type() != PageType::Timeline) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        checkHeader(visited);
        page = &visited;
    }
}

}  // namespace storage
