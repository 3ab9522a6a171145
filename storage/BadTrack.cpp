/*
 * Keeps the register of bad page numbers, a track whose pages hold the numbers one after another.
 * A number gets in by one of two ways, both through appendNumber(): addBadPage() saves the page at
 * once, while stageBadPage() changes it in memory and queues log entries for a transaction, and
 * unstageBadPage() takes that change back. There is one set of undo fields, so only the latest
 * staged number can be taken back.
 */
#include "storage/BadTrack.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/transaction/TransactionLogList.h"
#include "storage/transaction/TransactionLogs.h"

namespace storage {

void BadElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    _page = static_cast<std::uint32_t>(buffer.readInt32At(offset));
}

void BadElement::read(foundation::Buffer& buffer) {
    _page = static_cast<std::uint32_t>(buffer.readInt32());
}

void BadElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    // The buffer stores signed integers; the casts keep the bits, so page 4294967295 is written as
    // -1 and read back unchanged.
    buffer.writeInt32At(offset, static_cast<std::int32_t>(_page));
}

void BadElement::write(foundation::Buffer& buffer) const {
    buffer.writeInt32(static_cast<std::int32_t>(_page));
}

void BadTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    _hasPage = false;
    Track::init(storage, write, pageNumber);
    // With page number 0 the register has no page yet, and the first append takes one.
    if (pageNumber == 0) {
        return;
    }
    _hasPage = true;
    // The writable open needs room to record the next replacement; one that only reads does not.
    if (write && isFull()) {
        throw OndrelException(OndrelException::kBadPageFull);
    }
}

bool BadTrack::isFull() {
    Page* page = currentPage();
    // A register without a loaded page counts as not full, which lets appendNumber() go on and
    // take a page.
    return _hasPage && page != nullptr && page->isLoaded() && page->buffer().remaining() < itemSize();
}

Page* BadTrack::appendNumber(std::uint32_t number) {
    // A failing save of this page must not ask for its own replacement: the refusal lets
    // the original error pass.
    if (_saving || isFull() || !isWritable()) {
        return nullptr;
    }
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded() || page->buffer().remaining() < itemSize()) {
        page = &appendPage(nullptr);
        _hasPage = true;
    }
    page->lock();
    BadElement(number).write(page->buffer());
    page->setItemCount(page->itemCount() + 1);
    // Writing has moved the position past the number, so its start lies one item back: with items
    // of 4 bytes, a number written at 40 leaves the position at 44 and the last offset at 40.
    page->setLastItemOffset(static_cast<std::uint32_t>(page->buffer().position() - itemSize()));
    page->unlock();
    return page;
}

bool BadTrack::stageBadPage(std::uint32_t number, TransactionLogList& entries) {
    Page* before = currentPage();
    // Noted before the append changes the page: the undo must know whether to give back a whole
    // page or only step back one item, and to which last offset.
    _stagedOnFreshPage = before == nullptr || !before->isLoaded();
    _stagedLastOffset = _stagedOnFreshPage ? 0 : before->lastItemOffset();
    Page* page = appendNumber(number);
    if (page == nullptr) {
        return false;
    }
    _staged = true;
    Storage& owner = storage();
    // A page just taken for the register may still be recorded as free; its removal from the free
    // pages and its place as the track's last page are then queued ahead of the flush.
    if (owner.freePageAllocator().isRecordedFree(page->pageNumber())) {
        entries.pushBack(std::make_unique<ExtractFreePageTransactionLog>(owner, page->pageNumber()));
        entries.pushBack(std::make_unique<UpdateTrackLastTransactionLog>(
            owner, pageType(), page->pageNumber(), page->checksum()));
    }
    entries.pushBack(std::make_unique<FlushPageTransactionLog>(owner, page));
    return true;
}

void BadTrack::unstageBadPage() {
    if (!_staged) {
        return;
    }
    _staged = false;
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded()) {
        return;
    }
    if (_stagedOnFreshPage) {
        // The register had no page: the one taken for it goes, and with it the track list's
        // entry unless the superblock already names it.
        page->release();
        _hasPage = false;
        if (!storage().superBlock().hasTrack(PageType::Bad)) {
            storage().removeTrack(PageType::Bad);
        }
        return;
    }
    page->lock();
    page->setItemCount(page->itemCount() - 1);
    page->setLastItemOffset(_stagedLastOffset);
    // The next append overwrites the withdrawn number. Its bytes stay in the buffer until then,
    // but the item count and last offset no longer cover them.
    page->buffer().setPosition(page->buffer().position() - itemSize());
    page->unlock();
}

bool BadTrack::addBadPage(std::uint32_t number) {
    Page* page = appendNumber(number);
    if (page == nullptr) {
        return false;
    }
    _saving = true;
    try {
        storage().savePage(*page);
    } catch (const foundation::Exception& error) {
        foundation::tracePrintf("BadTrack::addBadPage() save failed: %s", error.getMessage());
    }
    _saving = false;
    // The result tells whether another number fits, not whether the save worked: after a failed
    // save the number remains in the page in memory.
    return !isFull();
}

std::vector<std::uint32_t> BadTrack::pages() {
    std::vector<std::uint32_t> numbers;
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded() || page->itemCount() == 0) {
        return numbers;
    }
    // The last offset is the start of the last item and so is included: from 16 to 24 with items
    // of 4 bytes, the numbers at 16, 20 and 24 are read.
    for (std::uint32_t offset = page->firstItemOffset(); offset <= page->lastItemOffset();
         offset += itemSize()) {
        // A last offset beyond the page ends the reading at the page's edge. The sum is made in 64
        // bits, as an offset near 4294967295 would wrap to a small one in 32.
        if (std::uint64_t{offset} + itemSize() > page->pageSize()) {
            break;
        }
        BadElement element;
        element.readAt(page->buffer(), offset);
        numbers.push_back(element.page());
    }
    return numbers;
}

}  // namespace storage
