/*
 * Wraps screen control calls that the window makes in one fixed way, chiefly where a port crosses
 * as a signed 16-bit number. controlPort converts on the way in and readSiteInfo on the way back,
 * so a port survives the round trip.
 */
#include "monitor/ControlWrapper.h"

#include "control/Velmora.h"

namespace monitor {
namespace {

// GetLiveSiteInfo and GetPlaybackSiteInfo take the same arguments.
using SiteInfoCall = void (velmora::IVelmora::*)(std::int16_t, std::string*, std::string*, std::int16_t*,
                                                 std::int16_t*, std::string*, std::string*);

// The member pointer lets the live and playback queries share one conversion. Port 40000 arrives
// as -25536 and is stored as 40000 again.
SiteInfo readSiteInfo(velmora::IVelmora& control, SiteInfoCall call, std::int16_t camera) {
    SiteInfo info;
    std::int16_t port = 0;
    (control.*call)(camera, &info.siteName, &info.address, &port, &info.siteCamera, &info.cameraTitle,
                    &info.siteId);
    // The control's 16-bit port is signed; a port above 32767 comes back as its unsigned self.
    info.port = static_cast<std::uint16_t>(port);
    return info;
}

}  // namespace

void showSignBoard(velmora::IVelmora& control, std::string_view text) {
    control.ShowSignBoard(text, kSignBoardMs);
}

void requestTextInCalendar(velmora::IVelmora& control) {
    control.RequestTextInCalendar(0);
}

std::optional<std::int16_t> controlPort(int port) {
    static constexpr int kHighestPort = 65535;
    // The range is tested before narrowing; otherwise 65537 would pass as port 1.
    if (port < 1 || port > kHighestPort) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(port));
}

SiteInfo getLiveSiteInfo(velmora::IVelmora& control, std::int16_t camera) {
    return readSiteInfo(control, &velmora::IVelmora::GetLiveSiteInfo, camera);
}

SiteInfo getPlaybackSiteInfo(velmora::IVelmora& control, std::int16_t camera) {
    return readSiteInfo(control, &velmora::IVelmora::GetPlaybackSiteInfo, camera);
}

// The relay keeps no drag state, so the order of reports is the caller's to keep.
void ControlDropRelay::SiteDragging(std::int32_t x, std::int32_t y) {
    _control.SiteDragging(x, y);
}

std::int16_t ControlDropRelay::CameraDragging(std::int32_t x, std::int32_t y) {
    return _control.CameraDragging(x, y);
}

std::int16_t ControlDropRelay::DragStopped(bool dropped, std::int32_t x, std::int32_t y) {
    return _control.DragStopped(dropped, x, y);
}

}  // namespace monitor
