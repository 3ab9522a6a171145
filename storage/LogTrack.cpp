/*
 * Stores log lines as fixed 64-byte pieces in one page used as a ring. init() loads that page, or
 * rebuilds it when it cannot be read and the track may write, and takes over the sequence number
 * of its newest piece. writeLine() creates the page if none is loaded, cuts the text and pushes
 * the pieces into the page in memory. flushCurrentPage() hands a changed page to the storage to
 * save; appendLog() and close() call it on request.
 */
#include "storage/LogTrack.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/RecordCodec.h"
#include "storage/Storage.h"
#include "storage/pager/StorageEnvironment.h"
#include "storage/util/StorageUtility.h"

namespace storage {

using namespace record_codec;

void LogElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kSize);
    _sequence = r.u32(0);
    _dateTime = r.dateTime(4);
    _level = r.u16(12);
    _piece = r.u16(14);
    std::memcpy(_text.data(), r.bytes(16), kPieceLength);
    _text[kPieceLength] = '\0';
}

void LogElement::read(foundation::Buffer& buffer) {
    readAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + kSize);
}

void LogElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    // One write of the whole line: a repair logs every step it takes, and the page's buffer
    // marks each write it takes.
    std::array<std::uint8_t, kSize> bytes{};
    const FieldWriter w(bytes.data(), buffer.byteOrder());
    w.u32(0, _sequence);
    w.dateTime(4, _dateTime);
    w.u16(12, _level);
    w.u16(14, _piece);
    // 16 + 48 = 64: the text with its closing zero fills the rest of the record exactly, so the
    // copy below stays inside bytes.
    static_assert(16 + sizeof _text == kSize);
    std::memcpy(bytes.data() + 16, _text.data(), _text.size());
    buffer.writeAt(offset, bytes.data(), bytes.size());
}

void LogElement::write(foundation::Buffer& buffer) const {
    writeAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + kSize);
}

std::string_view LogElement::text() const {
    return std::string_view(_text.data(), ::strnlen(_text.data(), kPieceLength));
}

void LogElement::setText(std::string_view text) {
    // Clearing first leaves nothing of a longer earlier text, and with at most 47 bytes copied the
    // last one stays zero.
    _text.fill('\0');
    const std::size_t length = std::min(text.size(), kPieceLength);
    std::memcpy(_text.data(), text.data(), length);
}

LogTrack::~LogTrack() {
    _page.release();
}

void LogTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    Track::init(storage, write, 0);
    _page.release();
    _page.setSuperBlock(storage.superBlock());
    _page.setPageCache(storage.pageCache());
    _lastSequence = 0;
    // Zero stands for no page yet; writeLine() makes one when it is first needed.
    if (pageNumber == 0) {
        return;
    }
    try {
        _page.load(pageNumber, !write);
        checkHeader(_page);
    } catch (const foundation::Exception& error) {
        // The load may have worked and only the header check failed, so the page is let go before
        // its number is used again. A track that may not write then goes on with no page loaded.
        _page.release();
        if (!write) {
            return;
        }
        TrackListItem item;
        storage.findTrack(PageType::Log, item);
        StorageUtility(storage).writeEmptyPage(PageType::Log, pageNumber, LogElement::kSize,
                                               item.firstPageChecksum());
        // A second failure is not caught here and leaves init() as an exception.
        _page.load(pageNumber, false);
        foundation::FormatableString line;
        line.format("[%s] %s page %u header load fail", error.getName(), error.getMessage(), pageNumber);
        // The sequence was reset above, so this line opens the rebuilt page with number 1.
        writeLine(2, line.str());
        // The page is this track's own, whatever the storage's log settings: the line goes to it
        // directly, and to the trace as the storage's log lines do, naming the page given up.
        foundation::tracePrintf("<ONDREL LOG: %s>", line.str().c_str());
        return;
    }
    if (_page.itemCount() > 0) {
        LogElement newest;
        // Numbering goes on from the page: if its newest piece has 41, the next line gets 42.
        _page.readItem(_page.itemCount() - 1, newest);
        _lastSequence = newest.sequence();
    }
}

void LogTrack::writeLine(int level, std::string_view text) {
    if (!isWritable()) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    if (!_page.isLoaded()) {
        const std::uint32_t number = allocatePageNumber();
        if (number == 0) {
            throw OndrelException(OndrelException::kNotEnoughSpace);
        }
        _page.create(PageType::Log, number, LogElement::kSize, 0, 0);
        storage().registerTrackPage(_page);
    }
    ++_lastSequence;
    // The storage's own clock, so that a pinned environment makes the log's bytes repeatable.
    const foundation::DateTime now = StorageEnvironment::current().now();
    // Held over all pieces of the line, so that another holder of this mutex does not see half of
    // it.
    foundation::MutexLock lock(_page.mutex());
    const std::uint32_t capacity = _page.capacity();
    // A text of 100 characters gives pieces 0, 1 and 2 with 47, 47 and 6 characters. A line with
    // more pieces than the page holds pushes out its own first ones.
    for (std::size_t at = 0, piece = 0; at < text.size(); at += LogElement::kPieceLength, ++piece) {
        LogElement element;
        element.setSequence(_lastSequence);
        element.setDateTime(now);
        element.setLevel(static_cast<std::uint16_t>(level));
        element.setPiece(static_cast<std::uint16_t>(piece));
        element.setText(text.substr(at, LogElement::kPieceLength));
        if (_page.itemCount() >= capacity) {
            _page.popFrontItem();
        }
        _page.pushItem(element);
    }
}

void LogTrack::appendLog(int level, std::string_view text, bool flush) {
    writeLine(level, text);
    if (flush) {
        flushCurrentPage();
    }
}

bool LogTrack::flushCurrentPage() {
    if (_page.isLoaded() && _page.isDirty()) {
        storage().savePage(_page);
    }
    return true;
}

bool LogTrack::close(bool flush) {
    bool ok = true;
    if (flush && isWritable()) {
        ok = flushCurrentPage();
    }
    _page.release();
    _lastSequence = 0;
    // Track::close() stands first so that it runs even when the flush reported failure.
    return Track::close(false) && ok;
}

}  // namespace storage
