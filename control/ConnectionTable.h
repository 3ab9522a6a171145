#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/DvrStatus.h"
#include "foundation/BitMask.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"
#include "network/protocol/SessionTarget.h"

namespace velmora {

// Which recorder feeds each of the 64 tiles of the screen, and which session serves it. Tiles
// of one site share one site entry, so one session is opened per site. Every operation takes
// the table's own mutex for its whole run and calls nothing outside the table meanwhile; misses
// answer neutral values, nothing throws. Passwords are kept in memory only.
class ConnectionTable {
public:
    static constexpr int kScreenCameras = 64;
    static constexpr int kPresetLabels = 16;
    // The site identifier a tile without a site answers; a tile never takes it as its own.
    static constexpr std::string_view kNoSiteId = "f0b0803c-1972-4c99-a8c4-c08d523013bb";

    ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // --- building and changing
    void clear();
    // Finds the site by identifier text, else by name and address, else appends it; then points
    // the tile at it. A tile outside 0..63 changes nothing.
    void add(std::int16_t screenCamera, std::int16_t siteCamera, std::string_view siteName,
             std::string_view siteIdText, const network::SessionTarget& target, std::uint32_t siteData);
    void setHandle(int siteIndex, std::int32_t handle);
    void setHandleBySiteId(std::string_view siteIdText, std::int32_t handle);
    void removeHandle(std::int32_t handle);
    void clearCameraHandle(int screenCamera);
    void clearSiteCamera(int screenCamera);
    void swapCameras(int a, int b);
    void setStatus(std::int32_t handle, const DvrStatus& status);
    // Changes the status of every site with the handle under one lock, so two updaters of one
    // site never lose each other's change. The function must not call back into the table.
    void updateStatus(std::int32_t handle, const std::function<void(DvrStatus&)>& change);
    void setPresetLabel(int screenCamera, int labelIndex, std::string_view text);

    // --- by site index
    int getSiteCount() const;
    std::int32_t getHandle(int siteIndex) const;
    std::string getSiteName(int siteIndex) const;
    std::uint32_t getSiteData(int siteIndex) const;
    network::SessionTarget getTarget(int siteIndex) const;
    // "" for an index outside the list.
    std::string getSiteId(int siteIndex) const;
    foundation::BitMask<8> getSiteScreenMask(int siteIndex) const;

    // --- by handle
    std::string getSiteIdByHandle(std::int32_t handle) const;
    std::string getSiteNameByHandle(std::int32_t handle) const;
    network::SessionTarget getTargetByHandle(std::int32_t handle) const;
    std::uint32_t getSiteDataByHandle(std::int32_t handle) const;
    DvrStatus getStatusByHandle(std::int32_t handle) const;
    foundation::BitMask<8> getHandleScreenMask(std::int32_t handle) const;
    foundation::BitMask<8> getCameraScreenMask(std::int32_t handle, int siteCamera) const;
    // Bit (site camera mod 32) of every tile with the handle.
    foundation::BitMask32 getSiteCameraMask(std::int32_t handle) const;

    // --- by screen camera
    std::int32_t getCameraHandle(int screenCamera) const;
    std::int32_t getSiteCamera(int screenCamera) const;
    std::string getPresetLabel(int screenCamera, int labelIndex) const;
    std::string getCameraSiteId(int screenCamera) const;
    std::string getCameraSiteName(int screenCamera) const;
    network::SessionTarget getCameraTarget(int screenCamera) const;
    DvrStatus getCameraStatus(int screenCamera) const;

private:
    struct SiteEntry {
        foundation::UniqueID siteId;
        std::int32_t handle = -1;
        std::uint16_t port = 0;
        std::string name;
        std::string address;
        std::string user;
        std::string password;
        std::uint32_t siteData = 0;
        DvrStatus status;

        network::SessionTarget target() const { return {address, port, user, password}; }
    };

    struct ScreenCameraEntry {
        std::optional<foundation::UniqueID> siteId;  // none: the tile shows no site

        bool belongsTo(const SiteEntry& site) const { return siteId && siteId->equals(site.siteId); }
        std::int32_t siteCamera = -1;
        std::int32_t handle = -1;
        std::array<std::string, kPresetLabels> presetLabels;
    };

    static bool isScreenCamera(int screenCamera) {
        return screenCamera >= 0 && screenCamera < kScreenCameras;
    }
    const SiteEntry* siteAt(int siteIndex) const REQUIRES(_mutex);
    const SiteEntry* siteByHandle(std::int32_t handle) const REQUIRES(_mutex);
    const SiteEntry* siteOfCamera(int screenCamera) const REQUIRES(_mutex);
    void setHandleOf(SiteEntry& site, std::int32_t handle) REQUIRES(_mutex);

    mutable foundation::LeafMutex _mutex;
    std::vector<SiteEntry> _sites GUARDED_BY(_mutex);
    std::array<ScreenCameraEntry, kScreenCameras> _cameras GUARDED_BY(_mutex);
};

// The one entry of the remote setup session.
class SetupConnectionTable {
public:
    SetupConnectionTable() = default;
    ~SetupConnectionTable();
    SetupConnectionTable(const SetupConnectionTable&) = delete;
    SetupConnectionTable& operator=(const SetupConnectionTable&) = delete;

    void add(const network::SessionTarget& target, std::string_view siteName, std::string_view siteIdText);
    network::SessionTarget getTarget() const;
    void setHandle(std::int32_t handle);
    void removeHandle(std::int32_t handle);
    std::int32_t getHandle() const;
    // Of the entry once filled; "" before.
    std::string getSiteName() const;
    std::string getAddress() const;
    std::string getSiteId() const;

private:
    struct SetupEntry {
        std::int32_t handle = -1;
        std::int32_t port = 0;
        bool free = true;
        foundation::UniqueID siteId;
        std::string name;
        std::string address;
        std::string user;
        std::string password;
    };

    mutable foundation::LeafMutex _mutex;
    SetupEntry _entry GUARDED_BY(_mutex);
};

}  // namespace velmora
