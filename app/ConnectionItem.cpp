/*
 * Packs a connection item into a block for dragging and rebuilds it from one. A block is a magic
 * number, a kind and the body that the item's own write method produces. Reading goes the other
 * way: the header is checked, create picks the class for the kind, and that object reads the body.
 * Each read method must take its fields in the order its write method puts them.
 */
#include "app/ConnectionItem.h"

#include "foundation/ByteOrder.h"
#include "foundation/Exception.h"

namespace app {

namespace {

// Drag blocks are little-endian whatever order the caller's buffer uses; the caller's order
// comes back when the scope ends.
class LittleEndianScope {
public:
    explicit LittleEndianScope(foundation::Buffer& buffer) : _buffer(buffer), _saved(buffer.byteOrder()) {
        _buffer.setByteOrder(foundation::kLittleEndian);
    }
    ~LittleEndianScope() { _buffer.setByteOrder(_saved); }
    // A copy would restore the byte order a second time, at the end of its own scope.
    LittleEndianScope(const LittleEndianScope&) = delete;
    LittleEndianScope& operator=(const LittleEndianScope&) = delete;

private:
    foundation::Buffer& _buffer;
    int _saved;
};

}  // namespace

bool ConnectionItem::writeTo(foundation::Buffer& buffer) const {
    LittleEndianScope order(buffer);
    const std::size_t start = buffer.position();
    // Checked whole first, so a short buffer gets nothing written.
    buffer.pointerAt(start, kHeaderSize + size());
    buffer.writeUInt32(kMagic);
    buffer.writeInt32(_kind);
    write(buffer);
    return true;
}

// The block is sized by size(), so an item's size() must agree with the bytes its write puts out.
std::vector<std::uint8_t> ConnectionItem::toBlock() const {
    std::vector<std::uint8_t> block(kHeaderSize + size());
    foundation::Buffer buffer(block.data(), block.size(), foundation::kLittleEndian);
    writeTo(buffer);
    return block;
}

bool ConnectionItem::readFrom(std::span<const std::uint8_t> block) {
    // The buffer only reads; it takes non-const memory for its writers.
    foundation::Buffer buffer(const_cast<std::uint8_t*>(block.data()), block.size(),
                              foundation::kLittleEndian);
    return readFrom(buffer);
}

// On success the position is left after the body. On a false answer it is back where it started,
// so the caller can try another reading, and the item held before is kept.
bool ConnectionItem::readFrom(foundation::Buffer& buffer) {
    LittleEndianScope order(buffer);
    const std::size_t start = buffer.position();
    // The first test keeps the unsigned subtraction from wrapping: with size 10 and start 12, the
    // difference would be a huge number and pass as enough room.
    if (buffer.size() < start || buffer.size() - start < kHeaderSize) {
        return false;
    }
    try {
        // The cast compares the same 32 bits as unsigned, so a magic number with its top bit set
        // still matches.
        if (static_cast<std::uint32_t>(buffer.readInt32()) != kMagic) {
            buffer.setPosition(start);
            return false;
        }
        const int kind = buffer.readInt32();
        std::unique_ptr<ConnectionItem> item = create(kind);
        if (item == nullptr) {
            buffer.setPosition(start);
            return false;
        }
        // The body goes into the new item first; _kind and _item change together only once it was
        // read whole.
        item->read(buffer);
        _kind = kind;
        _item = std::move(item);
        return true;
    } catch (const foundation::Exception&) {
        // A body that ends early or holds a bad string (BufferBoundsException,
        // RecordFormatException): the new item is dropped and nothing changed here.
        buffer.setPosition(start);
        return false;
    }
}

// A new kind needs a case here, or readFrom rejects its blocks.
std::unique_ptr<ConnectionItem> ConnectionItem::create(int kind) {
    switch (kind) {
        case kSite:
            return std::make_unique<ConnectionSiteItem>();
        case kAutoSite:
            return std::make_unique<ConnectionAutoSiteItem>();
        case kFavorite:
            return std::make_unique<ConnectionFavoriteItem>();
        case kCallback:
            return std::make_unique<ConnectionCallbackItem>();
        case kSiteCamera:
            return std::make_unique<ConnectionSiteCameraItem>();
        case kAutoSiteCamera:
            return std::make_unique<ConnectionAutoSiteCameraItem>();
        default:
            return nullptr;
    }
}

void ConnectionSiteDateItem::read(foundation::Buffer& buffer) {
    _site.read(buffer);
    _dateTime.read(buffer);
}

void ConnectionSiteDateItem::write(foundation::Buffer& buffer) const {
    _site.write(buffer);
    _dateTime.write(buffer);
}

// After the site come two 32-bit numbers, site camera first; swapping them in one method alone
// would exchange the cameras without any error.
void ConnectionSiteCameraBase::read(foundation::Buffer& buffer) {
    _site.read(buffer);
    _siteCamera = buffer.readInt32();
    _screenCamera = buffer.readInt32();
}

void ConnectionSiteCameraBase::write(foundation::Buffer& buffer) const {
    _site.write(buffer);
    buffer.writeInt32(_siteCamera);
    buffer.writeInt32(_screenCamera);
}

}  // namespace app
