#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "foundation/Serializable.h"
#include "foundation/thread/Mutex.h"
#include "storage/Track.h"

namespace storage {

// One (key, value) pair of the recorder description ("INFO"), 64 bytes: two 32-byte fields,
// each holding at most 31 characters and always ending in a zero, also when read from a page
// whose 32 stored bytes are all non-zero.
class InfoElement final : public foundation::ISerializable {
public:
    static constexpr std::size_t kFieldSize = 32;
    static constexpr std::size_t kSize = 2 * kFieldSize;

    InfoElement() = default;
    InfoElement(std::string_view key, std::string_view value) { set(key, value); }

    std::size_t size() const override { return kSize; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;

    void set(std::string_view key, std::string_view value);
    std::string_view key() const { return _key.data(); }
    std::string_view value() const { return _value.data(); }

private:
    std::array<char, kFieldSize> _key{};
    std::array<char, kFieldSize> _value{};
};

// The recorder description: pairs of short texts on "INFO" pages. The pairs of the current
// (last) page are mirrored in memory; only that page's pairs are known after an open.
class InfoTrack final : public Track {
public:
    explicit InfoTrack(Storage& storage) : Track(storage) {}

    using Track::init;
    PageType pageType() const override { return PageType::Info; }
    std::uint32_t itemSize() const override { return InfoElement::kSize; }
    void init(Storage& storage, bool write, std::uint32_t pageNumber) override;
    bool close(bool flush) override;
    // Pairs go in only through putValue: nothing is written, the null position answered.
    PagePosition write(const IRecordable& record) override;
    void putInfo(std::string_view key, std::string_view value) override { putValue(key, value); }

    void loadValues();
    void putValue(std::string_view key, std::string_view value);
    void replaceValue(std::string_view key, std::string_view value);
    bool getValue(const std::string& key, std::string& value);
    void getValues(std::map<std::string, std::string>& values);

private:
    void replaceStored(std::string_view key, std::string_view value) REQUIRES(_mutex);

    foundation::Mutex _mutex;
    std::map<std::string, std::string> _values GUARDED_BY(_mutex);
};

}  // namespace storage
