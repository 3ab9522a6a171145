#include "monitor/ControlWrapper.h"

#include "control/Velmora.h"

namespace monitor {
namespace {

SiteInfo fromControl(std::string siteName, std::string address, std::int16_t port, std::int16_t siteCamera,
                     std::string cameraTitle, std::string siteId) {
    // The control's 16-bit port is signed; a port above 32767 comes back as its unsigned self.
    return SiteInfo{std::move(siteName), std::move(address),     static_cast<std::uint16_t>(port),
                    siteCamera,          std::move(cameraTitle), std::move(siteId)};
}

}  // namespace

void showSignBoard(velmora::IVelmora& control, std::string_view text) {
    control.ShowSignBoard(text, kSignBoardMs);
}

void requestTextInCalendar(velmora::IVelmora& control) {
    control.RequestTextInCalendar(0);
}

SiteInfo getLiveSiteInfo(velmora::IVelmora& control, std::int16_t camera) {
    std::string siteName, address, cameraTitle, siteId;
    std::int16_t port = 0;
    std::int16_t siteCamera = 0;
    control.GetLiveSiteInfo(camera, &siteName, &address, &port, &siteCamera, &cameraTitle, &siteId);
    return fromControl(std::move(siteName), std::move(address), port, siteCamera, std::move(cameraTitle),
                       std::move(siteId));
}

SiteInfo getPlaybackSiteInfo(velmora::IVelmora& control, std::int16_t camera) {
    std::string siteName, address, cameraTitle, siteId;
    std::int16_t port = 0;
    std::int16_t siteCamera = 0;
    control.GetPlaybackSiteInfo(camera, &siteName, &address, &port, &siteCamera, &cameraTitle, &siteId);
    return fromControl(std::move(siteName), std::move(address), port, siteCamera, std::move(cameraTitle),
                       std::move(siteId));
}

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
