#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "foundation/Serializable.h"

namespace codec {

// One text-in (point-of-sale or ATM) record. Serialised in exactly 128 bytes, in the byte
// order of the stream, the layout of a stored text-in element:
//   0 u16 kind (3)        2 u16 sequence          4 u32 auxiliary       8 u32 channelMask
//  12 u32 zero           16 u64 id               24 DateTime (8 bytes) 32 u32 word32
//  36 u32 word36         40 u64 zero             48 u32 secondMask     52 u32 source
//  56 u32 thirdMask      60 64 bytes text, zero-terminated, at most 63 characters
// 124 4 bytes zero
// The zero fields are written as zero and skipped when read. sequence, auxiliary, word32,
// word36 and source are carried from the recorder and not interpreted. thirdMask holds the
// transaction flags (bit 0 first record, bit 1 last record) when the recorder sends them.
//
// The stream operations throw foundation::BufferBoundsException, changing nothing, when the
// stream is too short. The text is always terminated, also after reading bytes that were not.
class TextInFrame : public foundation::ISerializable {
public:
    static constexpr std::size_t kSize = 128;
    static constexpr std::uint16_t kTextInKind = 3;
    static constexpr std::size_t kTextSize = 64;
    static constexpr std::size_t kMaxTextLength = kTextSize - 1;

    TextInFrame() = default;
    TextInFrame(const TextInFrame&) = default;
    TextInFrame& operator=(const TextInFrame&) = default;
    ~TextInFrame() override = default;

    std::size_t size() const override { return kSize; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;

    std::uint16_t kind() const { return _kind; }
    void setKind(std::uint16_t kind) { _kind = kind; }
    std::uint16_t sequence() const { return _sequence; }
    void setSequence(std::uint16_t sequence) { _sequence = sequence; }
    std::uint32_t auxiliary() const { return _auxiliary; }
    void setAuxiliary(std::uint32_t auxiliary) { _auxiliary = auxiliary; }
    foundation::BitMask32 channelMask() const { return _channelMask; }
    void setChannelMask(foundation::BitMask32 mask) { _channelMask = mask; }
    std::uint64_t id() const { return _id; }
    void setId(std::uint64_t id) { _id = id; }
    foundation::DateTime dateTime() const { return _dateTime; }
    void setDateTime(const foundation::DateTime& dateTime) { _dateTime = dateTime; }
    std::uint32_t word32() const { return _word32; }
    void setWord32(std::uint32_t word) { _word32 = word; }
    std::uint32_t word36() const { return _word36; }
    void setWord36(std::uint32_t word) { _word36 = word; }
    foundation::BitMask32 secondMask() const { return _secondMask; }
    void setSecondMask(foundation::BitMask32 mask) { _secondMask = mask; }
    std::uint32_t source() const { return _source; }
    void setSource(std::uint32_t source) { _source = source; }
    foundation::BitMask32 thirdMask() const { return _thirdMask; }
    void setThirdMask(foundation::BitMask32 mask) { _thirdMask = mask; }

    // The text up to its terminating zero.
    std::string_view text() const;
    // Keeps at most the first 63 characters of text (up to a zero byte in it, if any); the
    // rest of the 64-byte field is zero, so position 63 always holds the terminating zero.
    void setText(std::string_view text);

private:
    std::uint16_t _kind = kTextInKind;
    std::uint16_t _sequence = 0;
    std::uint32_t _auxiliary = 0;
    foundation::BitMask32 _channelMask;
    std::uint64_t _id = 0;
    foundation::DateTime _dateTime;
    std::uint32_t _word32 = 0;
    std::uint32_t _word36 = 0;
    foundation::BitMask32 _secondMask;
    std::uint32_t _source = 0;
    foundation::BitMask32 _thirdMask;
    std::array<char, kTextSize> _text{};
};

}  // namespace codec
