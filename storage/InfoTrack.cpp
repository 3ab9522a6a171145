/*
 * Keeps key and value texts as fixed 64-byte elements on the current page and mirrors them in a
 * map. init fills the map from that page, close empties it, and lookups are answered from the map
 * alone. putValue rewrites a known key in place and otherwise appends, starting a new page when
 * the current one has no room. The mutex guards the map, and page changes additionally take the
 * page's own lock inside it.
 */
#include "storage/InfoTrack.h"

#include <algorithm>

#include "foundation/thread/Mutex.h"
#include "storage/Storage.h"

namespace storage {

namespace {

// Clearing the whole field first leaves no remains of a longer earlier text and guarantees the
// closing zero: a 40-character text keeps 31 characters, an empty one gives 32 zeros.
void copyField(std::array<char, InfoElement::kFieldSize>& field, std::string_view text) {
    field.fill(0);
    const std::size_t n = std::min(text.size(), InfoElement::kFieldSize - 1);
    std::copy_n(text.data(), n, field.data());
}

}  // namespace

void InfoElement::set(std::string_view key, std::string_view value) {
    copyField(_key, key);
    copyField(_value, value);
}

void InfoElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    // Both fields go into local copies first, so a read that throws leaves this element as it was.
    std::array<char, kFieldSize> key{};
    std::array<char, kFieldSize> value{};
    buffer.readBytesAt(offset, key.data(), kFieldSize);
    buffer.readBytesAt(offset + kFieldSize, value.data(), kFieldSize);
    // A stored field may fill all 32 bytes: the text ends at the 31st.
    key[kFieldSize - 1] = 0;
    // With the last byte zero, the views built from the plain pointers end inside the arrays;
    // bytes behind an earlier zero are dropped.
    value[kFieldSize - 1] = 0;
    set(std::string_view(key.data()), std::string_view(value.data()));
}

void InfoElement::read(foundation::Buffer& buffer) {
    readAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + kSize);
}

void InfoElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    buffer.writeAt(offset, _key.data(), kFieldSize);
    buffer.writeAt(offset + kFieldSize, _value.data(), kFieldSize);
}

void InfoElement::write(foundation::Buffer& buffer) const {
    buffer.write(_key.data(), kFieldSize);
    buffer.write(_value.data(), kFieldSize);
}

void InfoTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    // The base class must go first, because loadValues reads the current page.
    Track::init(storage, write, pageNumber);
    loadValues();
}

bool InfoTrack::close(bool flush) {
    {
        // The inner scope releases the mutex before the base class closes the track.
        foundation::MutexLock lock(_mutex);
        _values.clear();
    }
    return Track::close(flush);
}

PagePosition InfoTrack::write(const IRecordable& record) {
    static_cast<void>(record);
    return {};
}

void InfoTrack::loadValues() {
    foundation::MutexLock lock(_mutex);
    _values.clear();
    if (isEmpty()) {
        return;
    }
    const Page& page = *currentPage();
    InfoElement element;
    for (std::uint32_t i = 0; i < page.itemCount(); ++i) {
        // Elements lie back to back, so index 2 starts 128 bytes after the first. The 64-bit
        // arithmetic keeps a huge item count from wrapping the offset.
        const std::uint64_t offset = page.firstItemOffset() + std::uint64_t{i} * InfoElement::kSize;
        // Stops at the page end even if the stored item count claims more elements than fit.
        if (offset + InfoElement::kSize > page.pageSize()) {
            break;
        }
        element.readAt(page.buffer(), offset);
        // When a key occurs twice on the page, the later element wins.
        _values[std::string(element.key())] = std::string(element.value());
    }
}

void InfoTrack::putValue(std::string_view key, std::string_view value) {
    foundation::MutexLock lock(_mutex);
    if (_values.contains(std::string(key))) {
        replaceStored(key, value);
        return;
    }
    Page* page = currentPage();
    // The buffer's position is the append point, so fewer than 64 remaining bytes cannot take
    // another element.
    if (page == nullptr || !page->isLoaded() || page->buffer().remaining() < InfoElement::kSize) {
        page = &appendPage(nullptr);
    }
    const InfoElement element(key, value);
    page->lock();
    element.write(page->buffer());
    page->setItemCount(page->itemCount() + 1);
    // The write has moved the position past the element: one written at 4096 ends at 4160, and
    // 4160 - 64 gives its start again.
    page->setLastItemOffset(static_cast<std::uint32_t>(page->buffer().position() - InfoElement::kSize));
    page->unlock();
    // Taken from the element, not the arguments, so the map holds the same shortened texts that
    // loadValues would read back.
    _values[std::string(element.key())] = std::string(element.value());
}

void InfoTrack::replaceValue(std::string_view key, std::string_view value) {
    foundation::MutexLock lock(_mutex);
    replaceStored(key, value);
}

void InfoTrack::replaceStored(std::string_view key, std::string_view value) {
    Page* page = currentPage();
    if (page == nullptr || !page->isLoaded()) {
        return;
    }
    // Stored keys have at most 31 characters, so a longer key could not match without being cut
    // the same way.
    const std::string_view wanted = key.substr(0, InfoElement::kFieldSize - 1);
    InfoElement element;
    for (std::uint32_t i = 0; i < page->itemCount(); ++i) {
        const std::uint64_t offset = page->firstItemOffset() + std::uint64_t{i} * InfoElement::kSize;
        if (offset + InfoElement::kSize > page->pageSize()) {
            return;
        }
        element.readAt(page->buffer(), offset);
        if (element.key() == wanted) {
            element.set(key, value);
            page->lock();
            // The element keeps its place and size, so the item count and last item offset stay
            // valid.
            element.writeAt(page->buffer(), offset);
            page->unlock();
            _values[std::string(key)] = std::string(value);
            return;
        }
    }
}

bool InfoTrack::getValue(const std::string& key, std::string& value) {
    foundation::MutexLock lock(_mutex);
    const auto found = _values.find(key);
    if (found == _values.end()) {
        // The caller's value is left untouched when the key is unknown.
        return false;
    }
    value = found->second;
    return true;
}

void InfoTrack::getValues(std::map<std::string, std::string>& values) {
    foundation::MutexLock lock(_mutex);
    // insert skips keys already present, so entries the caller put in beforehand keep their
    // values.
    values.insert(_values.begin(), _values.end());
}

}  // namespace storage
