#pragma once

namespace storage {

class Page;

// Fills in what a kind of page needs beyond the header of a new page; called at the end of
// Page::create, before the page is registered in the cache.
class IPageInitializer {
public:
    virtual ~IPageInitializer() = default;
    virtual void initialize(Page& page) = 0;
};

}  // namespace storage
