/*
 * Implements what each journal entry does to the storage: free-page entries go through the
 * allocator, track entries through the super block, and page entries through Page objects. An
 * entry is either built from live objects, capturing old and new values for the journal, or
 * refilled by readBodyAt, in which case its page pointers are null and the stored header bytes
 * stand in for them. isApplied compares the recorded change with the storage's present state, and
 * apply and rollback carry it out or undo it. Each readBodyAt must use the same field order as its
 * writeBody.
 */
#include "storage/transaction/TransactionLogs.h"

#include <cstring>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/StorageUtility.h"

namespace storage {

namespace {

std::uint32_t readU32(const foundation::Buffer& buffer, std::size_t at) {
    return static_cast<std::uint32_t>(buffer.readInt32At(at));
}

PageType readType(const foundation::Buffer& buffer, std::size_t at) {
    std::uint8_t bytes[4];
    buffer.readBytesAt(at, bytes, 4);
    return PageType::fromBytes(bytes);
}

void writeType(foundation::Buffer& buffer, PageType type) {
    buffer.write(type.bytes().data(), 4);
}

// Decides two things for the header probes: how loadHeader is called, and whether a page whose
// header fails to load may be rewritten.
bool probesReadOnly(const Storage& storage) {
    return storage.isReadOnly() || storage.isCheckOnlyOpen();
}

// The 128 header bytes of a page as they stand on disk. A failed read is logged, the page is
// rewritten as a "NULL" page, and the answer is false.
bool loadHeaderBytes(Storage& storage, std::uint32_t number, std::array<std::uint8_t, 128>& out,
                     const char* logPrefix) {
    // A separate Page, so that the probe does not overwrite the header held by the caller's own
    // page.
    Page probe(storage.superBlock(), storage.pageCache());
    try {
        probe.loadHeader(number, probesReadOnly(storage));
    } catch (const foundation::SystemException& e) {
        foundation::FormatableString text;
        text.format("%s page header load fail (%s) clear page %u", logPrefix, e.getMessage(), number);
        storage.logInfo(text.str(), true);
        // A read-only or check-only open gets the same false answer but leaves the page as it is.
        if (!probesReadOnly(storage)) {
            StorageUtility(storage).writeNullPage(number);
        }
        return false;
    }
    std::memcpy(out.data(), probe.buffer().data(), out.size());
    return true;
}

}  // namespace

// ---- kinds 2 and 3 ----

FreePageTransactionLog::FreePageTransactionLog(std::uint32_t kind, Storage& storage, std::uint32_t page)
    : TransactionLog(kind, storage), _page(page), _allocator(&storage.freePageAllocator()) {}

void FreePageTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _page = readU32(buffer, offset);
}

void FreePageTransactionLog::writeBody(foundation::Buffer& buffer) const {
    buffer.writeUInt32(_page);
}

void ExtractFreePageTransactionLog::toString(foundation::IFormatable& sink) const {
    sink.format("ExtractFreePage %u", page());
}

// Both answers must be no: a page that is still free by either one counts as not extracted.
bool ExtractFreePageTransactionLog::isApplied() {
    return !allocator().isFree(page()) && !allocator().isRecordedFree(page());
}

void ExtractFreePageTransactionLog::apply() {
    allocator().extract(page());
    allocator().flush();
}

// Undoes the extraction by appending the page again, with its own flush, so it does not rely on a
// later entry to write the change.
void ExtractFreePageTransactionLog::rollback() {
    allocator().append(page());
    allocator().flush();
}

void AppendFreePageTransactionLog::toString(foundation::IFormatable& sink) const {
    sink.format("AppendFreePage %u", page());
}

bool AppendFreePageTransactionLog::isApplied() {
    return allocator().isFree(page());
}

void AppendFreePageTransactionLog::apply() {
    allocator().append(page());
    allocator().flush();
}

void AppendFreePageTransactionLog::rollback() {
    allocator().extract(page());
    allocator().flush();
}

// ---- kinds 4 and 5 ----

UpdateTrackTransactionLog::UpdateTrackTransactionLog(std::uint32_t kind, Storage& storage, PageType type,
                                                     std::uint32_t page, std::uint32_t checksum)
    : TransactionLog(kind, storage), _type(type), _newPage(page), _newChecksum(checksum) {}

// Twenty bytes: the type at 0, the previous page and checksum at 4 and 8, the new ones at 12 and
// 16. The old pair comes first here, although the constructor and the log text lead with the new
// one.
void UpdateTrackTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _type = readType(buffer, offset);
    _previousPage = readU32(buffer, offset + 4);
    _previousChecksum = readU32(buffer, offset + 8);
    _newPage = readU32(buffer, offset + 12);
    _newChecksum = readU32(buffer, offset + 16);
}

void UpdateTrackTransactionLog::writeBody(foundation::Buffer& buffer) const {
    writeType(buffer, _type);
    buffer.writeUInt32(_previousPage);
    buffer.writeUInt32(_previousChecksum);
    buffer.writeUInt32(_newPage);
    buffer.writeUInt32(_newChecksum);
}

// A previous page of 0 is allowed and means the track had none; the new page must exist. With
// pageCount 100, new 100 and previous 0 pass, while new 101 or new 0 fails.
bool UpdateTrackTransactionLog::hasValidPages(std::uint32_t pageCount) const {
    return isPage(_newPage, pageCount) && (_previousPage == 0 || isPage(_previousPage, pageCount));
}

void UpdateTrackTransactionLog::formatText(foundation::IFormatable& sink, const char* name) const {
    const auto& b = _type.bytes();
    sink.format("%s%c%c%c%c %u:%u, prev %u:%u", name, b[0], b[1], b[2], b[3], _newPage, _newChecksum,
                _previousPage, _previousChecksum);
}

UpdateTrackLastTransactionLog::UpdateTrackLastTransactionLog(Storage& storage, PageType type,
                                                             std::uint32_t page, std::uint32_t checksum)
    : UpdateTrackTransactionLog(kUpdateTrackLast, storage, type, page, checksum) {
    TrackListItem item;
    // The old last page is looked up now, so the entry must be built before the super block is
    // changed; afterwards it would record the new page as the previous one and rollback would
    // restore nothing.
    if (storage.superBlock().findTrack(type, item)) {
        setPrevious(item.lastPage(), item.lastPageChecksum());
    }
}

// The checksum must match as well as the number: a track that ends on the right page but with
// another checksum counts as not applied.
bool UpdateTrackLastTransactionLog::isApplied() {
    TrackListItem item;
    return storage().superBlock().findTrack(pageType(), item) && item.lastPage() == newPage() &&
           item.lastPageChecksum() == newChecksum();
}

void UpdateTrackLastTransactionLog::apply() {
    SuperBlock& superBlock = storage().superBlock();
    superBlock.setTrackLast(pageType(), newPage(), newChecksum());
    superBlock.flush();
}

void UpdateTrackLastTransactionLog::rollback() {
    SuperBlock& superBlock = storage().superBlock();
    // A track that ended on page 9 goes back to page 9 with its old checksum. A previous page of 0
    // means the change started the track, so undoing it removes the track, from both the super
    // block and the storage.
    if (previousPage() != 0) {
        superBlock.setTrackLast(pageType(), previousPage(), previousChecksum());
        storage().setTrackLast(pageType(), previousPage(), previousChecksum());
    } else {
        superBlock.removeTrack(pageType());
        storage().removeTrack(pageType());
    }
    superBlock.flush();
}

UpdateTrackFirstTransactionLog::UpdateTrackFirstTransactionLog(Storage& storage, PageType type,
                                                               std::uint32_t page, std::uint32_t checksum)
    : UpdateTrackTransactionLog(kUpdateTrackFirst, storage, type, page, checksum) {
    TrackListItem item;
    // As with the last page, the old first page has to be captured before apply replaces it.
    if (storage.superBlock().findTrack(type, item)) {
        setPrevious(item.firstPage(), item.firstPageChecksum());
    }
}

bool UpdateTrackFirstTransactionLog::isApplied() {
    TrackListItem item;
    return storage().superBlock().findTrack(pageType(), item) && item.firstPage() == newPage() &&
           item.firstPageChecksum() == newChecksum();
}

void UpdateTrackFirstTransactionLog::apply() {
    SuperBlock& superBlock = storage().superBlock();
    superBlock.setTrackFirst(pageType(), newPage(), newChecksum());
    superBlock.flush();
}

void UpdateTrackFirstTransactionLog::rollback() {
    SuperBlock& superBlock = storage().superBlock();
    // Previous page 0 again stands for a track that was not there before, which is then removed
    // instead of being given page 0 as its first.
    if (previousPage() != 0) {
        superBlock.setTrackFirst(pageType(), previousPage(), previousChecksum());
    } else {
        superBlock.removeTrack(pageType());
    }
    superBlock.flush();
}

// ---- kind 1 ----

FlushPageTransactionLog::FlushPageTransactionLog(Storage& storage, Page* page, bool headerOnly,
                                                 bool wholePage)
    : TransactionLog(kFlushPage, storage),
      _page(page),
      _number(page != nullptr ? page->pageNumber() : 0),
      _headerOnly(headerOnly),
      _wholePage(wholePage) {}

void FlushPageTransactionLog::toString(foundation::IFormatable& sink) const {
    sink.format("FlushPage %u%s", _number, _headerOnly ? "[header only]" : "");
}

// Only the number and the header bytes come back, not the page's items. _page stays null, and
// isApplied and writeBody use _header instead.
void FlushPageTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _number = readU32(buffer, offset);
    buffer.readBytesAt(offset + 4, _header.data(), _header.size());
}

void FlushPageTransactionLog::writeBody(foundation::Buffer& buffer) const {
    buffer.writeUInt32(_number);
    // The live header is copied when the journal is written, not when the entry is built. It must
    // be final by then, or the header that apply saves will differ from the journal's copy.
    if (_page != nullptr) {
        buffer.write(_page->buffer().data(), _header.size());
    } else {
        buffer.write(_header.data(), _header.size());
    }
}

// Compares the 128 header bytes only. Asking can itself write: if the header does not load,
// loadHeaderBytes may replace the page with a "NULL" page before this returns false.
bool FlushPageTransactionLog::isApplied() {
    std::array<std::uint8_t, 128> onDisk{};
    if (!loadHeaderBytes(storage(), _number, onDisk, "[TRANSACTION]")) {
        return false;
    }
    const std::uint8_t* expected = _page != nullptr ? _page->buffer().data() : _header.data();
    return std::memcmp(onDisk.data(), expected, onDisk.size()) == 0;
}

void FlushPageTransactionLog::apply() {
    // An entry read back from the journal has no items to write, so it cannot be carried out
    // again.
    if (_page == nullptr) {
        return;
    }
    if (_headerOnly) {
        _page->saveHeader();
    } else if (_wholePage && !_page->hasStagedItems()) {
        _page->saveAll();
    } else {
        _page->syncSaveDirty();
    }
}

void FlushPageTransactionLog::stageWrites(std::vector<AIOControlBlock>& into) {
    // A header-only flush has no items to send ahead, so its whole write is left to apply.
    if (_page != nullptr && !_headerOnly) {
        _page->stageItems(into, _wholePage);
    }
}

void FlushPageTransactionLog::unstageWrites() {
    if (_page != nullptr) {
        _page->unstageItems();
    }
}

// The entry records the new header and not the bytes it replaced, so there is nothing to put back.
// Undoing a page flush rests on the entries beside it, which return the page to the free pages and
// the track to its old last page.
void FlushPageTransactionLog::rollback() {
    foundation::tracePrintf("FlushPageTransactionLog %u cannot rollback just ignore", _number);
}

// ---- kind 6 ----

DeleteTrackTransactionLog::DeleteTrackTransactionLog(Storage& storage, PageType type)
    : TransactionLog(kDeleteTrack, storage), _type(type) {}

void DeleteTrackTransactionLog::toString(foundation::IFormatable& sink) const {
    const auto& b = _type.bytes();
    sink.format("RemoveTrack %c%c%c%c", b[0], b[1], b[2], b[3]);
}

void DeleteTrackTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _type = readType(buffer, offset);
}

// The type alone is recorded, without the track's first or last page.
void DeleteTrackTransactionLog::writeBody(foundation::Buffer& buffer) const {
    writeType(buffer, _type);
}

bool DeleteTrackTransactionLog::isApplied() {
    return !storage().superBlock().hasTrack(_type);
}

// The storage drops the track only after the super block has been changed and flushed, so a
// failure there leaves the storage's view untouched.
void DeleteTrackTransactionLog::apply() {
    storage().superBlock().removeTrack(_type);
    storage().superBlock().flush();
    storage().removeTrack(_type);
}

// ---- kind 7 ----

AppendFreePageIntervalTransactionLog::AppendFreePageIntervalTransactionLog(Storage& storage,
                                                                           std::uint32_t first,
                                                                           std::uint32_t last)
    : TransactionLog(kAppendFreePageInterval, storage),
      _first(first),
      _last(last),
      _allocator(&storage.freePageAllocator()) {}

void AppendFreePageIntervalTransactionLog::toString(foundation::IFormatable& sink) const {
    sink.format("AppendFreePageInterval %u~%u", _first, _last);
}

// Both ends are included: first 5 and last 8 name four pages.
void AppendFreePageIntervalTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _first = readU32(buffer, offset);
    _last = readU32(buffer, offset + 4);
}

void AppendFreePageIntervalTransactionLog::writeBody(foundation::Buffer& buffer) const {
    buffer.writeUInt32(_first);
    buffer.writeUInt32(_last);
}

bool AppendFreePageIntervalTransactionLog::isApplied() {
    return _allocator->isRecordedFree(_first, _last);
}

void AppendFreePageIntervalTransactionLog::apply() {
    _allocator->appendInterval(_first, _last);
    _allocator->flush();
}

void AppendFreePageIntervalTransactionLog::rollback() {
    // The counter is 64 bits wide because a 32-bit one would wrap to 0 after a last page of
    // 4294967295 and never end. For 5~8 the loop extracts 5, 6, 7 and 8, then flushes once; if
    // first is above last it extracts nothing.
    for (std::uint64_t page = _first; page <= _last; ++page) {
        _allocator->extract(static_cast<std::uint32_t>(page));
    }
    _allocator->flush();
}

// ---- kind 8 ----

ChangePageLinkTransactionLog::ChangePageLinkTransactionLog(Storage& storage, Page* previous, Page* current,
                                                           Page* next)
    : TransactionLog(kChangePageLink, storage), _previous(previous), _current(current), _next(next) {
    // Numbers and checksums are copied at construction, because rollback and the checks must also
    // work for an entry read back without Page objects. A missing neighbour, at either end of a
    // track, is null here and counts as page 0 later on.
    if (current != nullptr) {
        _type = current->type();
        _currentPage = current->pageNumber();
        _currentChecksum = current->checksum();
    }
    if (previous != nullptr) {
        _previousPage = previous->pageNumber();
        _previousChecksum = previous->checksum();
    }
    if (next != nullptr) {
        _nextPage = next->pageNumber();
        _nextChecksum = next->checksum();
    }
}

void ChangePageLinkTransactionLog::toString(foundation::IFormatable& sink) const {
    sink.format("ChangePageLinkTransactionLog pre(%u), cur(%u), next(%u)", _previousPage, _currentPage,
                _nextPage);
}

// The type and six 32-bit fields take 28 bytes, in the order previous, current, next, each number
// followed by its checksum. The current page's header follows at offset 28.
void ChangePageLinkTransactionLog::readBodyAt(const foundation::Buffer& buffer, std::size_t offset) {
    _type = readType(buffer, offset);
    _previousPage = readU32(buffer, offset + 4);
    _previousChecksum = readU32(buffer, offset + 8);
    _currentPage = readU32(buffer, offset + 12);
    _currentChecksum = readU32(buffer, offset + 16);
    _nextPage = readU32(buffer, offset + 20);
    _nextChecksum = readU32(buffer, offset + 24);
    buffer.readBytesAt(offset + 28, _header.data(), _header.size());
}

void ChangePageLinkTransactionLog::writeBody(foundation::Buffer& buffer) const {
    writeType(buffer, _type);
    buffer.writeUInt32(_previousPage);
    buffer.writeUInt32(_previousChecksum);
    buffer.writeUInt32(_currentPage);
    buffer.writeUInt32(_currentChecksum);
    buffer.writeUInt32(_nextPage);
    buffer.writeUInt32(_nextChecksum);
    // Takes the live header at the time of writing, while an entry read back writes out the same
    // header bytes it was filled with.
    if (_current != nullptr) {
        buffer.write(_current->buffer().data(), _header.size());
    } else {
        buffer.write(_header.data(), _header.size());
    }
}

// Only the current page is required. With pageCount 50, previous 0, current 50 and next 0 pass,
// but next 51 fails.
bool ChangePageLinkTransactionLog::hasValidPages(std::uint32_t pageCount) const {
    return isPage(_currentPage, pageCount) && (_previousPage == 0 || isPage(_previousPage, pageCount)) &&
           (_nextPage == 0 || isPage(_nextPage, pageCount));
}

// Looking at the current page alone is enough because apply saves it last: if its header matches,
// both neighbours were saved before it. Like the page flush check, this can rewrite a page whose
// header does not load.
bool ChangePageLinkTransactionLog::isApplied() {
    std::array<std::uint8_t, 128> onDisk{};
    if (!loadHeaderBytes(storage(), _currentPage, onDisk, "[ChangePageLinkTransactionLog]")) {
        return false;
    }
    const std::uint8_t* expected = _current != nullptr ? _current->buffer().data() : _header.data();
    return std::memcmp(onDisk.data(), expected, onDisk.size()) == 0;
}

// Tells whether apply got as far as a neighbour. When page 9 goes between 4 and 5, a stop after
// the first save leaves page 4 pointing to 9 with its checksum, and the answer is true. A failed
// header load is not caught here and reaches the caller.
bool ChangePageLinkTransactionLog::isPartlyApplied() {
    const bool readOnly = probesReadOnly(storage());
    Page probe(storage().superBlock(), storage().pageCache());
    if (_previousPage != 0) {
        probe.loadHeader(_previousPage, readOnly);
        if (probe.next() == _currentPage && probe.nextChecksum() == _currentChecksum) {
            return true;
        }
    }
    if (_nextPage != 0) {
        probe.loadHeader(_nextPage, readOnly);
        if (probe.previous() == _currentPage && probe.previousChecksum() == _currentChecksum) {
            return true;
        }
    }
    return false;
}

void ChangePageLinkTransactionLog::apply() {
    // Neighbours first, current page last: isApplied depends on this order. An entry read back has
    // null pointers and saves nothing.
    if (_previous != nullptr && _previous->pageNumber() != 0) {
        _previous->saveHeader();
    }
    if (_next != nullptr && _next->pageNumber() != 0) {
        _next->saveHeader();
    }
    if (_current != nullptr && _current->pageNumber() != 0) {
        _current->saveHeader();
    }
}

// Takes the current page out of the chain by joining its neighbours to each other, then writes it
// anew. It works from the recorded page numbers, so it also serves entries read back from the
// journal.
void ChangePageLinkTransactionLog::rollback() {
    foundation::tracePrintf("ChangePageLinkTransactionLog rollback pre(%u), cur(%u), next(%u)", _previousPage,
                            _currentPage, _nextPage);
    Storage& owner = storage();
    std::uint32_t itemSize = 0;
    {
        Page previous(owner.superBlock(), owner.pageCache());
        Page next(owner.superBlock(), owner.pageCache());
        if (_previousPage != 0) {
            previous.loadHeader(_previousPage, false);
            // A neighbour of another type no longer belongs to this track, and linking it would
            // damage the other one. Both neighbours are loaded and checked before either is saved,
            // so this error leaves them unchanged.
            if (previous.type() != _type) {
                throw foundation::SystemException(EINVAL);
            }
            itemSize = previous.itemSize();
        }
        if (_nextPage != 0) {
            next.loadHeader(_nextPage, false);
            if (next.type() != _type) {
                throw foundation::SystemException(EINVAL);
            }
            // The item size for the rewritten page comes from the previous page, and from the next
            // one only when there is no previous.
            if (_previousPage == 0) {
                itemSize = next.itemSize();
            }
        }
        if (_previousPage != 0) {
            // For pages 4, 9 and 5 with 9 as the current one, 4 points to 5 again and 5 back to 4.
            // Without a next page, the previous one gets 0 for link and checksum and becomes the
            // end of the track.
            previous.setNext(_nextPage != 0 ? next.pageNumber() : 0);
            previous.setNextChecksum(_nextPage != 0 ? next.checksum() : 0);
            previous.saveHeader();
        }
        if (_nextPage != 0) {
            next.setPrevious(_previousPage != 0 ? previous.pageNumber() : 0);
            next.setPreviousChecksum(_previousPage != 0 ? previous.checksum() : 0);
            next.saveHeader();
        }
    }
    Page current(owner.superBlock(), owner.pageCache());
    // The page is created afresh under its old number and saved with saveAll, not saveHeader, so
    // the rewrite is not limited to its header.
    current.create(_type, _currentPage, itemSize, 0, 0);
    current.saveAll();
}

}  // namespace storage
