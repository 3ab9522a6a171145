#pragma once

#include <cstdint>

#include "storage/pager/FourCharacterCode.h"

namespace storage {

class Page;
class Storage;

// What a storage tells the objects that watch it. Calls arrive on the thread that changed the
// storage; a listener is added or removed only while no notification can run.
class IStorageListener {
public:
    virtual ~IStorageListener() = default;
    virtual void spaceChanged(Storage& storage, std::uint32_t freePageCount, std::uint32_t pageCount) = 0;
    virtual void formatStarted(Storage& storage) = 0;
    virtual void formatFinished(Storage& storage) = 0;
    virtual void recordingSectionChanged(Storage& storage, std::uint32_t sectionId) = 0;
    virtual void pageSaving(Storage& storage, Page& page, bool headerOnly) = 0;
    virtual void pageSaved(Storage& storage, Page& page, bool headerOnly) = 0;
    virtual void trackRemoved(Storage& storage, PageType type) = 0;
};

// A listener that ignores everything; tests and callers override what they need.
class StorageListenerAdapter : public IStorageListener {
public:
    void spaceChanged(Storage&, std::uint32_t, std::uint32_t) override {}
    void formatStarted(Storage&) override {}
    void formatFinished(Storage&) override {}
    void recordingSectionChanged(Storage&, std::uint32_t) override {}
    void pageSaving(Storage&, Page&, bool) override {}
    void pageSaved(Storage&, Page&, bool) override {}
    void trackRemoved(Storage&, PageType) override {}
};

}  // namespace storage
