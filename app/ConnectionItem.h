#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/Favorite.h"
#include "app/Site.h"
#include "foundation/Buffer.h"
#include "foundation/DateTime.h"

namespace app {

// The one private MIME type under which both programs offer and accept drag blocks. A block
// is never offered as text.
inline constexpr std::string_view kConnectionItemMimeType = "application/x-torvo-connection-item";

// Something the operator can connect to, passed between windows and between the two programs
// as a drag block: the magic 0xFF4B0082 (bytes 82 00 4B FF), the kind, then the item's body,
// always little-endian. The block is 8 + size() bytes.
//
// A plain ConnectionItem is the receiver of a block: readFrom decodes the block into a new
// item of its kind, which the receiver then holds and owns. Blocks come from another process,
// so every field is read through the bounds-checked Buffer and checked before the receiver
// changes; a block that does not hold together is refused and leaves the receiver as it was.
class ConnectionItem {
public:
    static constexpr std::uint32_t kMagic = 0xFF4B0082;
    static constexpr std::size_t kHeaderSize = 8;

    static constexpr int kSite = 0;
    static constexpr int kAutoSite = 1;
    static constexpr int kFavorite = 2;
    static constexpr int kCallback = 3;
    static constexpr int kSiteCamera = 4;
    static constexpr int kAutoSiteCamera = 5;

    // A receiver: no held item, kind -1 until a block is decoded.
    ConnectionItem() = default;
    virtual ~ConnectionItem() = default;
    ConnectionItem(const ConnectionItem&) = delete;
    ConnectionItem& operator=(const ConnectionItem&) = delete;

    // The body's byte length; 0 for a receiver.
    virtual std::size_t size() const { return 0; }
    // The body at the buffer's position, in its byte order; a receiver has none.
    virtual void read(foundation::Buffer& /*buffer*/) {}
    virtual void write(foundation::Buffer& /*buffer*/) const {}

    int getKind() const { return _kind; }
    // The item a readFrom decoded, owned by this receiver; null before.
    ConnectionItem* getItem() const { return _item.get(); }

    // Writes the block at the buffer's position. Throws BufferBoundsException, with nothing
    // written past the buffer, when it holds fewer than 8 + size() bytes from there.
    bool writeTo(foundation::Buffer& buffer) const;
    // The whole block.
    std::vector<std::uint8_t> toBlock() const;

    // Decodes the block at the buffer's position into a new item of its kind and holds it in
    // place of any item held before. False, with the receiver and the buffer's position as
    // they were, for a block shorter than 8 bytes, a wrong magic, a kind outside 0 to 5, or a
    // body that ends early or holds a bad string. Bytes after the body are ignored.
    bool readFrom(foundation::Buffer& buffer);
    bool readFrom(std::span<const std::uint8_t> block);

    // A new item of kind with its defaults, or null for a kind outside 0 to 5.
    static std::unique_ptr<ConnectionItem> create(int kind);

protected:
    explicit ConnectionItem(int kind) : _kind(kind) {}

private:
    std::unique_ptr<ConnectionItem> _item;
    int _kind = -1;
};

// Kinds 0 (a stored site) and 3 (a site that sent an event notification): a site and a date
// and time; the body is the site, then the 8-byte DateTime.
class ConnectionSiteDateItem : public ConnectionItem {
public:
    Site _site;
    foundation::DateTime _dateTime;

    std::size_t size() const override { return _site.size() + _dateTime.size(); }
    void read(foundation::Buffer& buffer) override;
    void write(foundation::Buffer& buffer) const override;

protected:
    explicit ConnectionSiteDateItem(int kind) : ConnectionItem(kind) {}
};

class ConnectionSiteItem final : public ConnectionSiteDateItem {
public:
    // A default Site and an unset DateTime.
    ConnectionSiteItem() : ConnectionSiteDateItem(kSite) {}
};

class ConnectionCallbackItem final : public ConnectionSiteDateItem {
public:
    // A default Site and an unset DateTime (the event's time once filled).
    ConnectionCallbackItem() : ConnectionSiteDateItem(kCallback) {}
};

// Kind 1: a site found by discovery; the body is the site.
class ConnectionAutoSiteItem final : public ConnectionItem {
public:
    ConnectionAutoSiteItem() : ConnectionItem(kAutoSite) {}

    Site _site;

    std::size_t size() const override { return _site.size(); }
    void read(foundation::Buffer& buffer) override { _site.read(buffer); }
    void write(foundation::Buffer& buffer) const override { _site.write(buffer); }
};

// Kind 2: a favorite; the body is the favorite.
class ConnectionFavoriteItem final : public ConnectionItem {
public:
    ConnectionFavoriteItem() : ConnectionItem(kFavorite) {}

    Favorite _favorite;

    std::size_t size() const override { return _favorite.size(); }
    void read(foundation::Buffer& buffer) override { _favorite.read(buffer); }
    void write(foundation::Buffer& buffer) const override { _favorite.write(buffer); }
};

// Kinds 4 and 5: one camera of a stored or a discovered site. The site camera is the camera the
// dragged node stands for, the screen camera the tile it is dropped on (filled in by the
// receiver). Both are read as they are; the drop target checks their range. The body is the
// site, then the two as 32-bit integers.
class ConnectionSiteCameraBase : public ConnectionItem {
public:
    Site _site;
    std::int32_t _siteCamera = 0;
    std::int32_t _screenCamera = 0;

    std::size_t size() const override { return _site.size() + 8; }
    void read(foundation::Buffer& buffer) override;
    void write(foundation::Buffer& buffer) const override;

protected:
    explicit ConnectionSiteCameraBase(int kind) : ConnectionItem(kind) {}
};

class ConnectionSiteCameraItem final : public ConnectionSiteCameraBase {
public:
    ConnectionSiteCameraItem() : ConnectionSiteCameraBase(kSiteCamera) {}
};

class ConnectionAutoSiteCameraItem final : public ConnectionSiteCameraBase {
public:
    ConnectionAutoSiteCameraItem() : ConnectionSiteCameraBase(kAutoSiteCamera) {}
};

}  // namespace app
