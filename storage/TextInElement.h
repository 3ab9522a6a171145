#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/DateTime.h"
#include "storage/IRecordable.h"
#include "storage/PagePosition.h"

namespace storage {

// One stored text-in line ("TEXT"), 128 bytes: kind u16, sequence u16, source u32,
// channelMask u32, 4 reserved, id u64, dateTime 8, linkPosition 8, 8 reserved, secondMask u32,
// sectionNumber u32, flags u32, text 64, 4 reserved. The text keeps at most 63 characters, is
// padded with zeros and always has a zero at index 63, also when the stored bytes have none.
class TextInElement final : public TimelineLinkedElement {
public:
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kTextSize = 64;

    std::size_t headerSize() const override { return kSize; }
    bool marksPageChannels() const override { return false; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;

    std::uint16_t kind() const { return _kind; }
    std::uint16_t sequence() const { return _sequence; }
    std::uint32_t source() const { return _source; }
    const foundation::DateTime& dateTime() const { return _dateTime; }
    const PagePosition& linkPosition() const { return _linkPosition; }
    std::uint32_t secondMask() const { return _secondMask; }
    std::uint32_t sectionNumber() const { return _sectionNumber; }
    std::uint32_t flags() const { return _flags; }
    bool hasFlag(unsigned bit) const { return bit < 32 && (_flags & (1u << bit)) != 0; }
    // The text up to its first zero.
    std::string_view text() const;
    const std::array<char, kTextSize>& textBytes() const { return _text; }

    void setKind(std::uint16_t kind) { _kind = kind; }
    void setSequence(std::uint16_t sequence) { _sequence = sequence; }
    void setSource(std::uint32_t source) { _source = source; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    void setLinkPosition(const PagePosition& position) { _linkPosition = position; }
    void setSecondMask(std::uint32_t mask) { _secondMask = mask; }
    void setSectionNumber(std::uint32_t number) { _sectionNumber = number; }
    void setFlags(std::uint32_t flags) { _flags = flags; }
    void setFlag(unsigned bit, bool on);
    void setText(std::string_view text);

private:
    std::uint16_t _kind = 3;
    std::uint16_t _sequence = 0;
    std::uint32_t _source = 0;
    foundation::DateTime _dateTime;
    PagePosition _linkPosition;
    std::uint32_t _secondMask = 0;
    std::uint32_t _sectionNumber = 0;
    std::uint32_t _flags = 0;
    std::array<char, kTextSize> _text{};
};

}  // namespace storage
