/*
 * Moves a saved screen between its three forms: members, a row of the favorites table and
 * serialised bytes. The two stored forms order the tiles differently: a row lists 64 site
 * identifiers and then 64 cameras, while the bytes alternate site and camera tile by tile. So load
 * follows the table's columns, and read must mirror write field for field.
 */
#include "app/Favorite.h"

#include <utility>

#include "app/RecordFormat.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"

namespace app {

Favorite::Favorite() : Favorite(foundation::UniqueID()) {}

// The member initialiser has already filled the tiles with zero identifiers; the loop replaces
// each with a fresh one.
Favorite::Favorite(const foundation::UniqueID& id) : _id(id) {
    for (foundation::UniqueID& site : _tileSites) {
        site = foundation::UniqueID();
    }
}

Favorite::Favorite(ForLoad) : _id(foundation::UniqueID::zero()) {}

// A plain array of UniqueID would default-construct each element, which draws a new identifier;
// expanding the index pack calls zero() once per tile instead.
std::array<foundation::UniqueID, Favorite::kTiles> Favorite::zeroTiles() {
    return []<std::size_t... i>(std::index_sequence<i...>) {
        return std::array<foundation::UniqueID, kTiles>{((void)i, foundation::UniqueID::zero())...};
    }
    (std::make_index_sequence<kTiles>());
}

bool Favorite::operator==(const Favorite& other) const {
    return _id == other._id && _name == other._name && _description == other._description &&
           _layout == other._layout && _tileSites == other._tileSites && _tileCameras == other._tileCameras;
}

// The check comes before the cast because -1 would turn into a huge unsigned index.
std::size_t Favorite::tileIndex(int tile) {
    if (tile < 0 || tile >= kTiles) {
        throw foundation::Exception("Exception", tile, "tile index outside 0 to 63");
    }
    return static_cast<std::size_t>(tile);
}

const foundation::UniqueID& Favorite::getTileSite(int tile) const {
    return _tileSites[tileIndex(tile)];
}

int Favorite::getTileCamera(int tile) const {
    return _tileCameras[tileIndex(tile)];
}

void Favorite::setTile(int tile, const foundation::UniqueID& site, int camera) {
    const std::size_t index = tileIndex(tile);
    _tileSites[index] = site;
    _tileCameras[index] = camera;
}

void Favorite::load(const foundation::RowSet& row) {
    _id = foundation::UniqueID(row.getText(0));
    _name = row.getText(1);
    _description = row.getText(2);
    _layout = row.getInt(3);
    for (int i = 0; i < kTiles; ++i) {
        // Columns count from 0: tile 0 has its site in column 4 and its camera in 68, tile 63 in
        // 67 and 131.
        _tileSites[static_cast<std::size_t>(i)] = foundation::UniqueID(row.getText(4 + i));
        _tileCameras[static_cast<std::size_t>(i)] = row.getInt(4 + kTiles + i);
    }
}

// Must equal what write produces, since a drag block is 8 + size() bytes: a four-byte name with no
// description gives 1310.
std::size_t Favorite::size() const {
    return kFixedSerialSize + _name.size() + _description.size();
}

void Favorite::write(foundation::Buffer& buffer) const {
    writeSerialId(buffer, _id);
    writeSerialText(buffer, _name);
    writeSerialText(buffer, _description);
    buffer.writeInt32(_layout);
    for (std::size_t i = 0; i < kTiles; ++i) {
        writeSerialId(buffer, _tileSites[i]);
        buffer.writeInt32(_tileCameras[i]);
    }
}

// Members are replaced as they are decoded, so a throw midway leaves the earlier ones changed;
// decode into an object that can be dropped.
void Favorite::read(foundation::Buffer& buffer) {
    _id = readSerialId(buffer);
    _name = readSerialText(buffer);
    _description = readSerialText(buffer);
    _layout = buffer.readInt32();
    for (std::size_t i = 0; i < kTiles; ++i) {
        _tileSites[i] = readSerialId(buffer);
        _tileCameras[i] = buffer.readInt32();
    }
}

}  // namespace app
