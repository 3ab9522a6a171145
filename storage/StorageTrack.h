#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace storage {

class IRecordable;
class Page;
class TransactionLogList;

// What the storage needs of each of its nine tracks. The tracks themselves plug in behind
// this view; until they do, each slot holds an EmptyTrack (and the bad slot a BadPageTrack),
// and tests plug in recording doubles.
class StorageTrack {
public:
    virtual ~StorageTrack() = default;

    // Prepares the track for writing with its last page (0: the track has none).
    virtual void init(std::uint32_t lastPage) = 0;
    // True on success.
    virtual bool close(bool flush) = 0;
    virtual bool flushCurrentPage() = 0;
    // Drops what precedes the timeline ID.
    virtual void overwrite(std::uint64_t id) = 0;
    // Drops everything.
    virtual void clear() = 0;
    // The element fits on the current page.
    virtual bool fits(const IRecordable& element) = 0;
    virtual bool isLoaded() const = 0;

    // The timeline's share of an overwrite.
    virtual void dropFirstPage() {}
    // 0 when the track is empty.
    virtual std::uint64_t firstItemID() { return 0; }
    // The basis stamped on the first page; 0 when empty.
    virtual std::uint32_t firstPageTimeStampBasis() { return 0; }
    // Follows a page that was replaced after a failed write.
    virtual void repointPage(std::uint32_t oldPage, std::uint32_t newPage) {
        static_cast<void>(oldPage);
        static_cast<void>(newPage);
    }
    // The timeline page badPage was replaced by nextPage; previousPage (0: none) precedes it.
    // Tracks pointing into the timeline follow; by default as any replaced page.
    virtual void changeTimelineInfo(std::uint32_t badPage, std::uint32_t nextPage,
                                    std::uint32_t previousPage) {
        static_cast<void>(previousPage);
        repointPage(badPage, nextPage);
    }
    // The page the track appends to; nullptr when none is held.
    virtual Page* currentPage() { return nullptr; }
    // The log track's share of Storage::log.
    virtual void appendLog(int level, std::string_view text, bool flush) {
        static_cast<void>(level);
        static_cast<void>(text);
        static_cast<void>(flush);
    }
    // The info track's share of Storage::writeInfo: keeps the pair.
    virtual void putInfo(std::string_view key, std::string_view value) {
        static_cast<void>(key);
        static_cast<void>(value);
    }
    // The bad track's share: records the page, answers whether room is left.
    virtual bool addBadPage(std::uint32_t page) {
        static_cast<void>(page);
        return false;
    }
    // The bad track's share of a page replacement: records the page in memory and adds the
    // entries that write the record to the caller's transaction; false when it cannot take the
    // page.
    virtual bool stageBadPage(std::uint32_t page, TransactionLogList& entries) {
        static_cast<void>(page);
        static_cast<void>(entries);
        return false;
    }
    // Takes back the record of the last stageBadPage after its transaction failed.
    virtual void unstageBadPage() {}
    // The bad track: room is left for another page.
    virtual bool hasBadPageRoom() { return false; }
};

// A track that holds nothing: every query answers empty, every change succeeds.
class EmptyTrack : public StorageTrack {
public:
    void init(std::uint32_t lastPage) override {
        static_cast<void>(lastPage);
        _loaded = true;
    }
    bool close(bool flush) override {
        static_cast<void>(flush);
        _loaded = false;
        return true;
    }
    bool flushCurrentPage() override { return true; }
    void overwrite(std::uint64_t id) override { static_cast<void>(id); }
    void clear() override {}
    bool fits(const IRecordable& element) override {
        static_cast<void>(element);
        return true;
    }
    bool isLoaded() const override { return _loaded; }

private:
    bool _loaded = false;
};

// The bad slot until the bad track arrives: keeps the page numbers in memory, as many as one
// page of the track holds ((page size - 128) / 4).
class BadPageTrack final : public EmptyTrack {
public:
    void setPageSize(std::uint32_t pageSize) { _capacity = pageSize > 128 ? (pageSize - 128) / 4 : 0; }
    bool addBadPage(std::uint32_t page) override;
    bool stageBadPage(std::uint32_t page, TransactionLogList& entries) override {
        static_cast<void>(entries);
        if (_pages.size() >= _capacity) {
            return false;
        }
        _pages.push_back(page);
        return true;
    }
    void unstageBadPage() override {
        if (!_pages.empty()) {
            _pages.pop_back();
        }
    }
    bool hasBadPageRoom() override { return _pages.size() < _capacity; }
    const std::vector<std::uint32_t>& pages() const { return _pages; }
    bool close(bool flush) override {
        _pages.clear();
        return EmptyTrack::close(flush);
    }

private:
    std::uint32_t _capacity = 0;
    std::vector<std::uint32_t> _pages;
};

inline bool BadPageTrack::addBadPage(std::uint32_t page) {
    if (_pages.size() < _capacity) {
        _pages.push_back(page);
    }
    return _pages.size() < _capacity;
}

}  // namespace storage
