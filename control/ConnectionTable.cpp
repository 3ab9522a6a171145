/*
 * Keeps two lists under one mutex: sites, each with its target, session handle and status, and a
 * fixed array of screen tiles. A tile is tied to its site by a copy of the site's identifier, not
 * by index or pointer, and also carries its own copy of the handle. Adding a tile sets the tie,
 * setting a handle on the site then spreads it to its tiles, and lookups go by site index, by
 * handle or by tile. A smaller second table holds a single entry of the same kind for remote
 * setup.
 */
#include "control/ConnectionTable.h"

#include <utility>

namespace velmora {

ConnectionTable::ConnectionTable() = default;

// Sites and tiles go under one lock, so no reader meets a tile still tied to a site that is gone.
// Resetting a tile also drops its preset labels and handle. Handles are only forgotten here; no
// session is closed.
void ConnectionTable::clear() {
    foundation::LeafLock lock(_mutex);
    _sites.clear();
    for (ScreenCameraEntry& camera : _cameras) {
        camera = ScreenCameraEntry();
    }
}

// Identifier text, when given, decides alone: with no match a new site is appended even if name
// and address equal an existing one's. A site that is found keeps its stored target and site data,
// and the ones passed in are ignored. The tile's own handle and preset labels stay as they were; a
// handle reaches the tile through a later setHandle or setHandleBySiteId.
void ConnectionTable::add(std::int16_t screenCamera, std::int16_t siteCamera, std::string_view siteName,
                          std::string_view siteIdText, const network::SessionTarget& target,
                          std::uint32_t siteData) {
    if (!isScreenCamera(screenCamera)) {
        return;
    }
    const std::string_view address = target.host();
    foundation::LeafLock lock(_mutex);
    const SiteEntry* found = nullptr;
    std::optional<foundation::UniqueID> parsedId;
    if (!siteIdText.empty()) {
        parsedId = foundation::UniqueID(siteIdText);
        for (const SiteEntry& site : _sites) {
            if (site.siteId.equals(*parsedId)) {
                found = &site;
                break;
            }
        }
    } else {
        for (const SiteEntry& site : _sites) {
            if (site.name == siteName && site.address == address) {
                found = &site;
                break;
            }
        }
    }
    // Without identifier text the new entry keeps the identifier it was constructed with, and the
    // tile is tied through that one.
    if (found == nullptr) {
        SiteEntry site;
        if (parsedId) {
            site.siteId = *parsedId;
        }
        site.name = siteName;
        site.address = address;
        site.port = target.port();
        site.user = target.user();
        site.password = target.password();
        site.siteData = siteData;
        // The pointer into the vector holds only until the next append or clear, which the mutex
        // keeps out until this method returns.
        found = &_sites.emplace_back(std::move(site));
    }
    ScreenCameraEntry& camera = _cameras[static_cast<std::size_t>(screenCamera)];
    camera.siteId = found->siteId;
    camera.siteCamera = siteCamera;
}

// Writes the handle to the site and to the tiles tied to it, so that lookups by tile and by handle
// agree. A tile whose site camera is -1 is passed over and keeps the handle it had: with tiles 0
// and 1 on the site and tile 1 cleared by clearSiteCamera, handle 5 reaches only tile 0.
void ConnectionTable::setHandleOf(SiteEntry& site, std::int32_t handle) {
    site.handle = handle;
    for (ScreenCameraEntry& camera : _cameras) {
        if (camera.belongsTo(site) && camera.siteCamera != -1) {
            camera.handle = handle;
        }
    }
}

void ConnectionTable::setHandle(int siteIndex, std::int32_t handle) {
    foundation::LeafLock lock(_mutex);
    if (siteIndex >= 0 && static_cast<std::size_t>(siteIndex) < _sites.size()) {
        setHandleOf(_sites[static_cast<std::size_t>(siteIndex)], handle);
    }
}

void ConnectionTable::setHandleBySiteId(std::string_view siteIdText, std::int32_t handle) {
    const foundation::UniqueID siteId(siteIdText);
    foundation::LeafLock lock(_mutex);
    for (SiteEntry& site : _sites) {
        if (site.siteId.equals(siteId)) {
            setHandleOf(site, handle);
            // One match is enough, since add never appends a second site for an identifier text it
            // already finds in the list.
            return;
        }
    }
}

// Tiles are matched by their own copy of the handle, not through their site, so a tile that has
// since been pointed at another site loses the old handle too.
void ConnectionTable::removeHandle(std::int32_t handle) {
    foundation::LeafLock lock(_mutex);
    for (SiteEntry& site : _sites) {
        if (site.handle == handle) {
            site.handle = -1;
        }
    }
    for (ScreenCameraEntry& camera : _cameras) {
        if (camera.handle == handle) {
            camera.handle = -1;
        }
    }
}

// Only this tile's copy goes: the site and its other tiles keep the session. The next handle set
// on the site gives the tile one again, unless its site camera is -1.
void ConnectionTable::clearCameraHandle(int screenCamera) {
    foundation::LeafLock lock(_mutex);
    if (isScreenCamera(screenCamera)) {
        _cameras[static_cast<std::size_t>(screenCamera)].handle = -1;
    }
}

// The tile keeps its site identifier and handle, so lookups of its site still answer; what it
// loses is its share in handles set later.
void ConnectionTable::clearSiteCamera(int screenCamera) {
    foundation::LeafLock lock(_mutex);
    if (isScreenCamera(screenCamera)) {
        _cameras[static_cast<std::size_t>(screenCamera)].siteCamera = -1;
    }
}

// Whole entries change places, preset labels and handles included, so neither tile needs its
// handle set anew. If either number is out of range, nothing moves.
void ConnectionTable::swapCameras(int a, int b) {
    foundation::LeafLock lock(_mutex);
    if (isScreenCamera(a) && isScreenCamera(b)) {
        std::swap(_cameras[static_cast<std::size_t>(a)], _cameras[static_cast<std::size_t>(b)]);
    }
}

void ConnectionTable::setStatus(std::int32_t handle, const DvrStatus& status) {
    foundation::LeafLock lock(_mutex);
    for (SiteEntry& site : _sites) {
        if (site.handle == handle) {
            site.status = status;
        }
    }
}

// The function runs once for each site with the handle, while the mutex is held, and not at all
// when none matches.
void ConnectionTable::updateStatus(std::int32_t handle, const std::function<void(DvrStatus&)>& change) {
    foundation::LeafLock lock(_mutex);
    for (SiteEntry& site : _sites) {
        if (site.handle == handle) {
            change(site.status);
        }
    }
}

// Labels belong to the tile, not to the site: they survive add, move with swapCameras and go with
// clear.
void ConnectionTable::setPresetLabel(int screenCamera, int labelIndex, std::string_view text) {
    foundation::LeafLock lock(_mutex);
    if (isScreenCamera(screenCamera) && labelIndex >= 0 && labelIndex < kPresetLabels) {
        _cameras[static_cast<std::size_t>(screenCamera)].presetLabels[static_cast<std::size_t>(labelIndex)] =
            text;
    }
}

// --- lookups; each helper below runs with the mutex held by its caller

const ConnectionTable::SiteEntry* ConnectionTable::siteAt(int siteIndex) const {
    // Sites are only appended or cleared, so an index keeps naming the same site until clear. The
    // pointer answered is good only while the caller holds the mutex, as an append may move the
    // entries.
    if (siteIndex < 0 || static_cast<std::size_t>(siteIndex) >= _sites.size()) {
        return nullptr;
    }
    return &_sites[static_cast<std::size_t>(siteIndex)];
}

// The first match in list order wins. -1 gets no special treatment: it finds the first site
// without a session, so callers should check the handle before asking.
const ConnectionTable::SiteEntry* ConnectionTable::siteByHandle(std::int32_t handle) const {
    for (const SiteEntry& site : _sites) {
        if (site.handle == handle) {
            return &site;
        }
    }
    return nullptr;
}

// Goes by identifier rather than by handle, so a tile's name, target and status can be read before
// a session is open or after it has ended.
const ConnectionTable::SiteEntry* ConnectionTable::siteOfCamera(int screenCamera) const {
    if (!isScreenCamera(screenCamera)) {
        return nullptr;
    }
    const ScreenCameraEntry& camera = _cameras[static_cast<std::size_t>(screenCamera)];
    for (const SiteEntry& site : _sites) {
        if (camera.belongsTo(site)) {
            return &site;
        }
    }
    return nullptr;
}

int ConnectionTable::getSiteCount() const {
    foundation::LeafLock lock(_mutex);
    return static_cast<int>(_sites.size());
}

std::int32_t ConnectionTable::getHandle(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteAt(siteIndex);
    return site != nullptr ? site->handle : -1;
}

std::string ConnectionTable::getSiteName(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteAt(siteIndex);
    return site != nullptr ? site->name : std::string();
}

std::uint32_t ConnectionTable::getSiteData(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteAt(siteIndex);
    return site != nullptr ? site->siteData : 0;
}

network::SessionTarget ConnectionTable::getTarget(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteAt(siteIndex);
    return site != nullptr ? site->target() : network::SessionTarget();
}

std::string ConnectionTable::getSiteId(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteAt(siteIndex);
    return site != nullptr ? site->siteId.text() : std::string();
}

// Bit n stands for tile n. Tiles count by their tie to the site, with or without a handle, unlike
// in getHandleScreenMask.
foundation::BitMask<8> ConnectionTable::getSiteScreenMask(int siteIndex) const {
    foundation::LeafLock lock(_mutex);
    foundation::BitMask<8> mask;
    if (const SiteEntry* site = siteAt(siteIndex)) {
        for (std::size_t n = 0; n < _cameras.size(); ++n) {
            if (_cameras[n].belongsTo(*site)) {
                mask.set(n);
            }
        }
    }
    return mask;
}

std::string ConnectionTable::getSiteIdByHandle(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteByHandle(handle);
    return site != nullptr ? site->siteId.text() : std::string();
}

std::string ConnectionTable::getSiteNameByHandle(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteByHandle(handle);
    return site != nullptr ? site->name : std::string();
}

network::SessionTarget ConnectionTable::getTargetByHandle(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteByHandle(handle);
    return site != nullptr ? site->target() : network::SessionTarget();
}

// 0 means either no such handle or a site whose data is 0; the answer does not tell them apart.
std::uint32_t ConnectionTable::getSiteDataByHandle(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteByHandle(handle);
    return site != nullptr ? site->siteData : 0;
}

DvrStatus ConnectionTable::getStatusByHandle(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteByHandle(handle);
    return site != nullptr ? site->status : DvrStatus();
}

foundation::BitMask<8> ConnectionTable::getHandleScreenMask(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    foundation::BitMask<8> mask;
    for (std::size_t n = 0; n < _cameras.size(); ++n) {
        if (_cameras[n].handle == handle) {
            mask.set(n);
        }
    }
    return mask;
}

// Several tiles may show the same camera of one site, hence a mask. The camera number is compared
// in full here, not modulo 32.
foundation::BitMask<8> ConnectionTable::getCameraScreenMask(std::int32_t handle, int siteCamera) const {
    foundation::LeafLock lock(_mutex);
    foundation::BitMask<8> mask;
    for (std::size_t n = 0; n < _cameras.size(); ++n) {
        if (_cameras[n].handle == handle && _cameras[n].siteCamera == siteCamera) {
            mask.set(n);
        }
    }
    return mask;
}

foundation::BitMask32 ConnectionTable::getSiteCameraMask(std::int32_t handle) const {
    foundation::LeafLock lock(_mutex);
    foundation::BitMask32 mask;
    for (const ScreenCameraEntry& camera : _cameras) {
        if (camera.handle == handle) {
            // The cast to unsigned and the mask keep the bit number within 0..31: site camera 33
            // sets bit 1, the same bit as camera 1.
            mask.set(static_cast<unsigned>(camera.siteCamera) & 31U);
        }
    }
    return mask;
}

std::int32_t ConnectionTable::getCameraHandle(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    return isScreenCamera(screenCamera) ? _cameras[static_cast<std::size_t>(screenCamera)].handle : -1;
}

std::int32_t ConnectionTable::getSiteCamera(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    return isScreenCamera(screenCamera) ? _cameras[static_cast<std::size_t>(screenCamera)].siteCamera : -1;
}

std::string ConnectionTable::getPresetLabel(int screenCamera, int labelIndex) const {
    foundation::LeafLock lock(_mutex);
    if (!isScreenCamera(screenCamera) || labelIndex < 0 || labelIndex >= kPresetLabels) {
        return {};
    }
    return _cameras[static_cast<std::size_t>(screenCamera)]
        .presetLabels[static_cast<std::size_t>(labelIndex)];
}

// A miss answers kNoSiteId, not the empty string that getSiteId gives, so callers must compare
// with that constant.
std::string ConnectionTable::getCameraSiteId(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    if (!isScreenCamera(screenCamera)) {
        return std::string(kNoSiteId);
    }
    const auto& siteId = _cameras[static_cast<std::size_t>(screenCamera)].siteId;
    return siteId ? siteId->text() : std::string(kNoSiteId);
}

std::string ConnectionTable::getCameraSiteName(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteOfCamera(screenCamera);
    return site != nullptr ? site->name : std::string();
}

network::SessionTarget ConnectionTable::getCameraTarget(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteOfCamera(screenCamera);
    return site != nullptr ? site->target() : network::SessionTarget();
}

DvrStatus ConnectionTable::getCameraStatus(int screenCamera) const {
    foundation::LeafLock lock(_mutex);
    const SiteEntry* site = siteOfCamera(screenCamera);
    return site != nullptr ? site->status : DvrStatus();
}

// --- SetupConnectionTable

SetupConnectionTable::~SetupConnectionTable() {
    foundation::LeafLock lock(_mutex);
    _entry.handle = -1;
}

// Overwrites the entry but leaves its handle alone. With empty identifier text the identifier also
// stays as it was.
void SetupConnectionTable::add(const network::SessionTarget& target, std::string_view siteName,
                               std::string_view siteIdText) {
    foundation::LeafLock lock(_mutex);
    _entry.name = siteName;
    _entry.address = target.host();
    _entry.port = target.port();
    _entry.user = target.user();
    _entry.password = target.password();
    // From here on the name, address and identifier getters answer the entry instead of an empty
    // string.
    _entry.free = false;
    if (!siteIdText.empty()) {
        _entry.siteId = foundation::UniqueID(siteIdText);
    }
}

network::SessionTarget SetupConnectionTable::getTarget() const {
    foundation::LeafLock lock(_mutex);
    // Braces refuse a narrowing conversion, hence the cast. The value came from a target's port,
    // and is 0 before the entry is filled.
    return {_entry.address, static_cast<std::uint16_t>(_entry.port), _entry.user, _entry.password};
}

void SetupConnectionTable::setHandle(std::int32_t handle) {
    foundation::LeafLock lock(_mutex);
    _entry.handle = handle;
}

void SetupConnectionTable::removeHandle(std::int32_t handle) {
    foundation::LeafLock lock(_mutex);
    // The comparison keeps a late removal from dropping a newer session: with 7 stored, removing 5
    // changes nothing.
    if (_entry.handle == handle) {
        _entry.handle = -1;
    }
}

std::int32_t SetupConnectionTable::getHandle() const {
    foundation::LeafLock lock(_mutex);
    return _entry.handle;
}

std::string SetupConnectionTable::getSiteName() const {
    foundation::LeafLock lock(_mutex);
    return _entry.free ? std::string() : _entry.name;
}

std::string SetupConnectionTable::getAddress() const {
    foundation::LeafLock lock(_mutex);
    return _entry.free ? std::string() : _entry.address;
}

std::string SetupConnectionTable::getSiteId() const {
    foundation::LeafLock lock(_mutex);
    return _entry.free ? std::string() : _entry.siteId.text();
}

}  // namespace velmora
