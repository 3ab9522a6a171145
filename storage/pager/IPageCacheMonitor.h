#pragma once

namespace storage {

class Page;

// Told before and after each page write (the storage relays both to its listeners).
class IPageCacheMonitor {
public:
    virtual ~IPageCacheMonitor() = default;
    virtual void pageSaving(Page& page, bool headerOnly) = 0;
    virtual void pageSaved(Page& page, bool headerOnly) = 0;
};

}  // namespace storage
