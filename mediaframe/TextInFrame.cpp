/*
 * Converts a text-in record between its fields and a fixed 128-byte image, built or taken apart in
 * a local array so that the caller's buffer is touched by one bulk copy. The text field is kept as
 * raw bytes with a zero forced or left in its last place, and text() relies on that to find the
 * end.
 */
#include "mediaframe/TextInFrame.h"

#include <algorithm>
#include <cstring>

namespace codec {

void TextInFrame::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    // One checked copy, so a short buffer throws before any field has changed.
    std::uint8_t bytes[kSize];
    buffer.readBytesAt(offset, bytes, kSize);
    foundation::Buffer record(bytes, kSize, buffer.byteOrder());
    _kind = static_cast<std::uint16_t>(record.readInt16At(0));
    _sequence = static_cast<std::uint16_t>(record.readInt16At(2));
    _auxiliary = static_cast<std::uint32_t>(record.readInt32At(4));
    _channelMask.setValue(static_cast<std::uint32_t>(record.readInt32At(8)));
    // Bytes 12 to 15, and later 40 to 47, are passed over, so the offsets jump on purpose and must
    // not be closed up.
    _id = static_cast<std::uint64_t>(record.readInt64At(16));
    _dateTime.readAt(record, 24);
    _word32 = static_cast<std::uint32_t>(record.readInt32At(32));
    _word36 = static_cast<std::uint32_t>(record.readInt32At(36));
    _secondMask.setValue(static_cast<std::uint32_t>(record.readInt32At(48)));
    _source = static_cast<std::uint32_t>(record.readInt32At(52));
    _thirdMask.setValue(static_cast<std::uint32_t>(record.readInt32At(56)));
    std::memcpy(_text.data(), bytes + 60, kTextSize);
    // The bytes are the recorder's; the text must end inside its field whatever they hold.
    _text[kMaxTextLength] = '\0';
}

void TextInFrame::read(foundation::Buffer& buffer) {
    const std::size_t at = buffer.position();
    readAt(buffer, at);
    buffer.setPosition(at + kSize);
}

void TextInFrame::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    std::uint8_t bytes[kSize] = {};
    foundation::Buffer record(bytes, kSize, buffer.byteOrder());
    record.writeInt16At(0, static_cast<std::int16_t>(_kind));
    record.writeInt16At(2, static_cast<std::int16_t>(_sequence));
    record.writeInt32At(4, static_cast<std::int32_t>(_auxiliary));
    record.writeInt32At(8, static_cast<std::int32_t>(_channelMask.value()));
    record.writeInt64At(16, static_cast<std::int64_t>(_id));
    _dateTime.writeAt(record, 24);
    record.writeInt32At(32, static_cast<std::int32_t>(_word32));
    record.writeInt32At(36, static_cast<std::int32_t>(_word36));
    record.writeInt32At(48, static_cast<std::int32_t>(_secondMask.value()));
    record.writeInt32At(52, static_cast<std::int32_t>(_source));
    record.writeInt32At(56, static_cast<std::int32_t>(_thirdMask.value()));
    // The whole field is written, so bytes that readAt took in after the first zero go out again
    // although text() hides them.
    record.writeAt(60, _text.data(), kTextSize);
    buffer.writeAt(offset, bytes, kSize);
}

void TextInFrame::write(foundation::Buffer& buffer) const {
    const std::size_t at = buffer.position();
    writeAt(buffer, at);
    buffer.setPosition(at + kSize);
}

std::string_view TextInFrame::text() const {
    // The view points into this frame, so it lasts only as long as the frame and changes with the
    // next readAt or setText.
    return std::string_view(_text.data(), ::strnlen(_text.data(), kTextSize));
}

void TextInFrame::setText(std::string_view text) {
    const std::string_view kept = text.substr(0, kMaxTextLength);
    // Without a zero byte find returns npos, the largest value, so the minimum is the kept size:
    // 70 plain characters keep 63, while AB, a zero and CD keep 2.
    const std::size_t n = std::min(kept.find('\0'), kept.size());
    // Clearing first removes the tail of a longer earlier text and supplies the terminating zero.
    _text.fill('\0');
    std::copy_n(kept.data(), n, _text.data());
}

}  // namespace codec
