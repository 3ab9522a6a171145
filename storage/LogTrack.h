#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/DateTime.h"
#include "foundation/Serializable.h"
#include "storage/Track.h"
#include "storage/pager/CircularPage.h"

namespace storage {

// One piece of a storage log line ("LOG "), 64 bytes: sequence u32, date-time 8, level u16,
// piece index u16, then at most 47 characters ending in a zero.
class LogElement final : public foundation::ISerializable {
public:
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kPieceLength = 47;

    std::size_t size() const override { return kSize; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;

    std::uint32_t sequence() const { return _sequence; }
    const foundation::DateTime& dateTime() const { return _dateTime; }
    std::uint16_t level() const { return _level; }
    std::uint16_t piece() const { return _piece; }
    std::string_view text() const;

    void setSequence(std::uint32_t sequence) { _sequence = sequence; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setLevel(std::uint16_t level) { _level = level; }
    void setPiece(std::uint16_t piece) { _piece = piece; }
    // Keeps the first 47 characters.
    void setText(std::string_view text);

private:
    std::uint32_t _sequence = 0;
    foundation::DateTime _dateTime;
    std::uint16_t _level = 0;
    std::uint16_t _piece = 0;
    std::array<char, kPieceLength + 1> _text{};
};

// The storage's own log: one page used as a ring of 64-byte pieces; when it is full each new
// piece replaces the oldest. A page that cannot be read is rebuilt empty when the track may
// write, and treated as empty otherwise (a looking open writes nothing).
class LogTrack final : public Track {
public:
    explicit LogTrack(Storage& storage) : Track(storage) {}
    ~LogTrack() override;

    using Track::init;
    PageType pageType() const override { return PageType::Log; }
    std::uint32_t itemSize() const override { return LogElement::kSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    bool flushCurrentPage() override;
    Page* currentPage() override { return _page.isLoaded() ? &_page : nullptr; }
    void appendLog(int level, std::string_view text, bool flush) override;

    // Cuts the text into pieces of 47 characters sharing one sequence number; an empty text
    // writes nothing but uses up a number.
    void writeLine(int level, std::string_view text);
    std::uint32_t lastSequence() const { return _lastSequence; }

private:
    CircularPage _page;
    std::uint32_t _lastSequence = 0;
};

}  // namespace storage
