#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Formatable.h"
#include "foundation/Serializable.h"

namespace storage {

class Storage;
struct AIOControlBlock;

// One journal entry: a self-describing record of one change to a storage that knows how to
// write itself into the journal page, whether its change already reached the disk, how to
// carry it out and how to undo it. On disk: a u16 kind, then the body, in the storage's byte
// order, with no gap before the next entry.
class TransactionLog : public foundation::IStringConvertable, public foundation::ISerializable {
public:
    static constexpr std::uint32_t kFlushPage = 1;
    static constexpr std::uint32_t kExtractFreePage = 2;
    static constexpr std::uint32_t kAppendFreePage = 3;
    static constexpr std::uint32_t kUpdateTrackLast = 4;
    static constexpr std::uint32_t kUpdateTrackFirst = 5;
    static constexpr std::uint32_t kDeleteTrack = 6;
    static constexpr std::uint32_t kAppendFreePageInterval = 7;
    static constexpr std::uint32_t kChangePageLink = 8;
    static constexpr std::uint32_t kKindSize = 2;

    TransactionLog(std::uint32_t kind, Storage& storage) : _kind(kind), _storage(&storage) {}

    std::uint32_t kind() const { return _kind; }
    Storage& storage() const { return *_storage; }

    virtual std::uint32_t bodySize() const = 0;
    virtual void readBodyAt(const foundation::Buffer& buffer, std::size_t offset) = 0;
    virtual void writeBody(foundation::Buffer& buffer) const = 0;
    virtual bool isApplied() = 0;
    virtual void apply() = 0;
    virtual void rollback() = 0;
    // Writes of apply that no rollback depends on and that may therefore go out ahead, with
    // the transaction's first write (a flushed page's items: its header follows them and is
    // what counts); the entry's apply then leaves them out. unstageWrites takes them back
    // after a failure. None by default.
    virtual void stageWrites(std::vector<AIOControlBlock>& /*into*/) {}
    virtual void unstageWrites() {}
    // Every page number the entry names is a page of a storage of pageCount pages (entries
    // read back from disk are checked before they are trusted).
    virtual bool hasValidPages(std::uint32_t pageCount) const = 0;

    std::size_t size() const override { return kKindSize + bodySize(); }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override { readAt(buffer, buffer.position()); }
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;

    // The text form, for log lines.
    std::string text() const;

protected:
    static bool isPage(std::uint32_t page, std::uint32_t pageCount) { return page >= 1 && page <= pageCount; }

private:
    std::uint32_t _kind;
    Storage* _storage;
};

// Reads the entry at offset: nullptr for a kind outside 1..8 or an entry that does not end
// inside the buffer. The caller owns the entry; the next one starts at offset + size().
std::unique_ptr<TransactionLog> createTransactionLog(Storage& storage, const foundation::Buffer& buffer,
                                                     std::size_t offset);

}  // namespace storage
