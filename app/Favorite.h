#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/AbstractDatabaseRecord.h"
#include "foundation/Serializable.h"
#include "foundation/UniqueID.h"

namespace app {

// A saved screen: a layout and, for each of the 64 tiles, which camera (0-based) of which site
// it shows. A tile whose site identifier matches no stored site is empty; a new favorite's
// tiles hold fresh random identifiers, so every tile starts empty. Stored in table
// "favorites", and dragged between windows in its serialised form: little-endian, 1306 bytes
// plus the lengths of name and description.
class Favorite : public AbstractDatabaseRecord, public foundation::ISerializable {
public:
    static constexpr int kTiles = 64;
    static constexpr std::size_t kFixedSerialSize = 1306;

    Favorite();
    explicit Favorite(const foundation::UniqueID& id);
    // All identifiers zero.
    explicit Favorite(ForLoad);
    Favorite(const Favorite&) = default;
    Favorite& operator=(const Favorite&) = default;
    bool operator==(const Favorite& other) const;

    const foundation::UniqueID& getId() const { return _id; }
    const std::string& getName() const { return _name; }
    void setName(std::string_view name) { _name = name; }
    const std::string& getDescription() const { return _description; }
    void setDescription(std::string_view description) { _description = description; }
    int getLayout() const { return _layout; }
    void setLayout(int layout) { _layout = layout; }

    // Tile i, 0 to 63 (another index throws foundation::Exception).
    const foundation::UniqueID& getTileSite(int tile) const;
    int getTileCamera(int tile) const;
    void setTile(int tile, const foundation::UniqueID& site, int camera);

    // Columns 0 to 131 of "favorites"; a tile identifier that does not parse loads as the
    // all-zero identifier, which matches no site.
    void load(const foundation::RowSet& row) override;

    std::size_t size() const override;
    void readAt(const foundation::Buffer&, std::size_t) override {}
    // Throws BufferBoundsException or RecordFormatException for a form that does not hold.
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer&, std::size_t) const override {}
    void write(foundation::Buffer& buffer) const override;

private:
    static std::size_t tileIndex(int tile);
    static std::array<foundation::UniqueID, kTiles> zeroTiles();

    foundation::UniqueID _id;
    std::string _name;
    std::string _description;
    std::int32_t _layout = 0;
    std::array<foundation::UniqueID, kTiles> _tileSites = zeroTiles();
    std::array<std::int32_t, kTiles> _tileCameras{};
};

}  // namespace app
