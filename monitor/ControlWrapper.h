#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {
class IVelmora;
}  // namespace velmora

// The main window's thin helpers around the screen control: the calls it makes in one fixed
// way, and the drop target's relay. Every call runs on the UI thread.
namespace monitor {

// The sign board shows for this long whatever the caller.
inline constexpr std::uint32_t kSignBoardMs = 1000;

// What GetLiveSiteInfo and GetPlaybackSiteInfo tell of a screen camera. The control passes the
// port as a 16-bit signed number; ports above 32767 arrive negative and are read back here as
// the unsigned port they are.
struct SiteInfo {
    std::string siteName;
    std::string address;
    std::uint16_t port = 0;
    std::int16_t siteCamera = 0;
    std::string cameraTitle;
    std::string siteId;
};

// A stored port as the control takes it: 1 to 65535 as its 16-bit pattern (the control reads it
// back unsigned); nothing for any other number, which no recorder listens on.
std::optional<std::int16_t> controlPort(int port);

// Shows text on the sign board for kSignBoardMs.
void showSignBoard(velmora::IVelmora& control, std::string_view text);
// Asks for the text-in calendar of screen camera 0 (the only camera it is asked for).
void requestTextInCalendar(velmora::IVelmora& control);
SiteInfo getLiveSiteInfo(velmora::IVelmora& control, std::int16_t camera);
SiteInfo getPlaybackSiteInfo(velmora::IVelmora& control, std::int16_t camera);

// What the drop target over the screen control reports while something is dragged over it;
// points are in the control's client coordinates.
class IConnectionDropListener {
public:
    virtual ~IConnectionDropListener() = default;
    virtual void SiteDragging(std::int32_t x, std::int32_t y) = 0;
    // The screen camera under the point, as the control answers it.
    virtual std::int16_t CameraDragging(std::int32_t x, std::int32_t y) = 0;
    // The control's answer to the end of the drag, unchanged.
    virtual std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) = 0;
};

// Passes each drag report to the control as it stands and answers the control's results
// unchanged. The control must outlive the relay.
class ControlDropRelay final : public IConnectionDropListener {
public:
    explicit ControlDropRelay(velmora::IVelmora& control) : _control(control) {}

    void SiteDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override;

private:
    velmora::IVelmora& _control;
};

}  // namespace monitor
