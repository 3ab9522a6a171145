#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Serializable.h"
#include "storage/Track.h"

namespace storage {

// One replaced page's number on a "BAD" page, 4 bytes in the buffer's byte order.
class BadElement final : public foundation::ISerializable {
public:
    explicit BadElement(std::uint32_t page = 0) : _page(page) {}
    std::size_t size() const override { return 4; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;
    std::uint32_t page() const { return _page; }

private:
    std::uint32_t _page;
};

// The register of pages replaced after failed writes. It never grows past one page: a full
// page refuses further numbers, and a writable open of a storage whose page is full throws
// code 6. A read-only open accepts it, as it never adds to it.
class BadTrack final : public Track {
public:
    explicit BadTrack(Storage& storage) : Track(storage) {}

    using Track::init;
    PageType pageType() const override { return PageType::Bad; }
    std::uint32_t itemSize() const override { return 4; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    // Records the page; false when nothing was recorded or the page is full now. A failing save
    // of the record keeps it in the page image for the next save: the caller's own I/O error is
    // the one to give back.
    bool addBadPage(std::uint32_t page) override;
    // Appends the page to the register's page in memory; the entries write it, a fresh register
    // page taken off the free pages and made the track's last page in the same transaction.
    bool stageBadPage(std::uint32_t page, TransactionLogList& entries) override;
    void unstageBadPage() override;
    bool hasBadPageRoom() override { return !isFull(); }
    bool isFull();
    // The recorded page numbers, oldest first.
    std::vector<std::uint32_t> pages();

private:
    // The page holding the number appended in memory; nullptr when the register cannot take it.
    Page* appendNumber(std::uint32_t number);

    bool _hasPage = false;
    bool _saving = false;
    // What stageBadPage changed, for unstageBadPage.
    bool _staged = false;
    bool _stagedOnFreshPage = false;
    std::uint32_t _stagedLastOffset = 0;
};

}  // namespace storage
