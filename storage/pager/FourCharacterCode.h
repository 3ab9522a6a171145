#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Buffer.h"
#include "foundation/Comparable.h"
#include "foundation/Formatable.h"

namespace storage {

// Four raw bytes naming a kind of page or recorder. Made from a name by copying exactly four
// bytes of it (a shorter name is padded with zeros: "BAD" is 'B', 'A', 'D', 0), compared byte
// by byte as unsigned, stored as the four bytes with no byte-order conversion.
template <class T>
class FourCharacterCode : public foundation::IComparable<T>, public foundation::IStringConvertable {
public:
    static constexpr std::size_t kSize = 4;

    constexpr FourCharacterCode() = default;
    constexpr explicit FourCharacterCode(std::string_view name) {
        for (std::size_t i = 0; i < kSize && i < name.size(); ++i) {
            _bytes[i] = static_cast<std::uint8_t>(name[i]);
        }
    }
    static T fromBytes(const std::uint8_t* bytes) {
        T code;
        std::memcpy(code._bytes.data(), bytes, kSize);
        return code;
    }
    // Whether the four bytes at bytes are this code: a track list is searched this way without
    // making a code of every entry.
    bool isAt(const std::uint8_t* bytes) const { return wordOf(_bytes.data()) == wordOf(bytes); }

    const std::array<std::uint8_t, kSize>& bytes() const { return _bytes; }
    bool equals(const T& other) const { return wordOf(_bytes.data()) == wordOf(other._bytes.data()); }
    bool lessThan(const T& other) const { return _bytes < other._bytes; }
    bool greaterThan(const T& other) const { return _bytes > other._bytes; }

    // "%c%c%c%c": a zero byte prints as a zero character.
    void toString(foundation::IFormatable& sink) const override {
        sink.format("%c%c%c%c", _bytes[0], _bytes[1], _bytes[2], _bytes[3]);
    }
    // The four characters, zero bytes included.
    std::string text() const { return std::string(reinterpret_cast<const char*>(_bytes.data()), kSize); }

    std::size_t serializedSize() const { return kSize; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) {
        buffer.readBytesAt(offset, _bytes.data(), kSize);
    }
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const {
        buffer.writeAt(offset, _bytes.data(), kSize);
    }

protected:
    // Equality of four bytes as one word: one comparison instead of four.
    static std::uint32_t wordOf(const std::uint8_t* bytes) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, kSize);
        return word;
    }
    constexpr explicit FourCharacterCode(const std::array<std::uint8_t, kSize>& bytes) : _bytes(bytes) {}

    std::array<std::uint8_t, kSize> _bytes{};
};

// The type of a page and of a track.
class PageType final : public FourCharacterCode<PageType> {
public:
    // Every page and track-list entry read makes a code this way first (fromBytes): the four
    // bytes are given whole rather than copied out of a name one at a time.
    constexpr PageType() : FourCharacterCode(std::array<std::uint8_t, kSize>{'N', 'U', 'L', 'L'}) {}
    constexpr explicit PageType(std::string_view name) : FourCharacterCode(name) {}

    static const PageType Null;
    static const PageType FreePageList;
    static const PageType Timeline;
    static const PageType RecordingTable;
    static const PageType Media;
    static const PageType Event;
    static const PageType PreEvent;
    static const PageType Video;
    static const PageType Audio;
    static const PageType TextIn;
    static const PageType Log;
    static const PageType Journal;
    static const PageType Info;
    static const PageType Bad;
};

// The kind of recorder that wrote a storage.
class RecorderType final : public FourCharacterCode<RecorderType> {
public:
    constexpr RecorderType() = default;
    constexpr explicit RecorderType(std::string_view name) : FourCharacterCode(name) {}

    static const RecorderType None;
    static const RecorderType Recorder;
    static const RecorderType Backup;
    static const RecorderType Archive;
    static const RecorderType Qtvx;
    static const RecorderType Flac;
};

inline const PageType PageType::Null{"NULL"};
inline const PageType PageType::FreePageList{"FREE"};
inline const PageType PageType::Timeline{"TIML"};
inline const PageType PageType::RecordingTable{"RTBL"};
inline const PageType PageType::Media{"MDEA"};
inline const PageType PageType::Event{"EVNT"};
inline const PageType PageType::PreEvent{"PEVT"};
inline const PageType PageType::Video{"VIDE"};
inline const PageType PageType::Audio{"AUDI"};
inline const PageType PageType::TextIn{"TEXT"};
inline const PageType PageType::Log{"LOG "};
inline const PageType PageType::Journal{"JNAL"};
inline const PageType PageType::Info{"INFO"};
inline const PageType PageType::Bad{std::string_view("BAD\0", 4)};

inline const RecorderType RecorderType::None{};
inline const RecorderType RecorderType::Recorder{"REC."};
inline const RecorderType RecorderType::Backup{"BKUP"};
inline const RecorderType RecorderType::Archive{"ARCH"};
inline const RecorderType RecorderType::Qtvx{"QTVX"};
inline const RecorderType RecorderType::Flac{"FLAC"};

}  // namespace storage
