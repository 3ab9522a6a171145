/*
 * Turns journal entries into bytes and back: a two-byte kind, then the body that each entry class
 * reads and writes for itself. When reading, createTransactionLog picks the class from the kind,
 * checks that the entry fits in the buffer and only then lets it fill itself.
 */
#include "storage/transaction/TransactionLog.h"

#include "storage/pager/FourCharacterCode.h"
#include "storage/transaction/TransactionLogs.h"

namespace storage {

void TransactionLog::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    // The cast to 16 bits stops sign extension: a stored FFFF becomes 65535, not 4294967295.
    _kind = static_cast<std::uint16_t>(buffer.readInt16At(offset));
    readBodyAt(buffer, offset + kKindSize);
}

void TransactionLog::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    const std::size_t position = buffer.position();
    buffer.setPosition(offset);
    write(buffer);
    // Puts the caller's position back, so a write at an offset does not disturb a run of appends.
    buffer.setPosition(position);
}

void TransactionLog::write(foundation::Buffer& buffer) const {
    buffer.writeInt16(static_cast<std::int16_t>(_kind));
    writeBody(buffer);
}

std::string TransactionLog::text() const {
    foundation::FormatableString sink;
    toString(sink);
    return sink.str();
}

std::unique_ptr<TransactionLog> createTransactionLog(Storage& storage, const foundation::Buffer& buffer,
                                                     std::size_t offset) {
    // The first test keeps the subtraction from wrapping when offset lies past the end.
    if (offset > buffer.size() || buffer.size() - offset < TransactionLog::kKindSize) {
        return nullptr;
    }
    const auto kind = static_cast<std::uint16_t>(buffer.readInt16At(offset));
    std::unique_ptr<TransactionLog> entry;
    switch (kind) {
        case TransactionLog::kFlushPage:
            // An entry read back has no Page object; it works from the header bytes in the
            // journal, and its apply writes nothing.
            entry = std::make_unique<FlushPageTransactionLog>(storage, nullptr);
            break;
        case TransactionLog::kExtractFreePage:
            entry = std::make_unique<ExtractFreePageTransactionLog>(storage, 0);
            break;
        case TransactionLog::kAppendFreePage:
            entry = std::make_unique<AppendFreePageTransactionLog>(storage, 0);
            break;
        case TransactionLog::kUpdateTrackLast:
            entry = std::make_unique<UpdateTrackLastTransactionLog>(storage, PageType::Null, 0, 0);
            break;
        case TransactionLog::kUpdateTrackFirst:
            entry = std::make_unique<UpdateTrackFirstTransactionLog>(storage, PageType::Null, 0, 0);
            break;
        case TransactionLog::kDeleteTrack:
            entry = std::make_unique<DeleteTrackTransactionLog>(storage, PageType::Null);
            break;
        case TransactionLog::kAppendFreePageInterval:
            entry = std::make_unique<AppendFreePageIntervalTransactionLog>(storage, 0, 0);
            break;
        case TransactionLog::kChangePageLink:
            entry = std::make_unique<ChangePageLinkTransactionLog>(storage, nullptr, nullptr, nullptr);
            break;
        default:
            return nullptr;
    }
    // The size is known only once the class is chosen. The placeholder arguments above are
    // replaced by readAt; page numbers are not checked here.
    if (buffer.size() - offset < entry->size()) {
        return nullptr;
    }
    entry->readAt(buffer, offset);
    return entry;
}

}  // namespace storage
