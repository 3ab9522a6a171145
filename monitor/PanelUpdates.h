#pragma once

#include <cstdint>
#include <functional>

#include "seams/PanelSlots.h"

namespace app {
class Authorizer;
class SiteContainer;
class StringTable;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

// Enables or disables a panel's widget and repaints it; a null widget (a panel without a
// window, as in tests) is allowed.
using WidgetEnabler = std::function<void(QWidget* widget, bool enabled)>;

// Fills the PTZ, DVR status and text-in panels with the site of the control's current camera.
// A site the site table holds (looked up by its identifier, copied under _cacheMutex) gives its
// description (and for the DVR panel its version, "N/A" when empty, and its camera names); a
// recorder the table does not hold shows the "IDS_AUTO_DETECTION" text in place of its address
// (the DVR panel: no description, "N/A", "CAM1".."CAM16"). An empty slot is skipped.
class PanelUpdates {
public:
    struct Slots {
        const HostedPanel<IPtzPanel>& ptz;
        const HostedPanel<IDvrPanel>& dvr;
        const HostedPanel<ITextInPanel>& textIn;
    };

    // All must outlive it; the slots are the window's own, read at each call.
    PanelUpdates(velmora::IVelmora& control, app::SiteContainer& sites, const app::Authorizer& authorizer,
                 const app::StringTable& texts, Slots slots, WidgetEnabler enable);

    // Active when available and the user holds the PTZ right: the live site of the current camera;
    // else cleared. Then enabled as active.
    void updatePtzPanel(bool available);
    // Active: the live site of the current camera; else cleared. A panel this cleared and
    // disabled last is cleared again but neither disabled nor repainted again: a title report of
    // a camera that is not connected asks for this after every report, and its texts are empty
    // already.
    void updateDvrPanel(bool active);
    // Active: the playback site of the current camera; else cleared.
    void updateTextInPanel(bool active);

private:
    void enable(QWidget* widget, bool enabled);

    velmora::IVelmora& _control;
    app::SiteContainer& _sites;
    const app::Authorizer& _authorizer;
    const app::StringTable& _texts;
    Slots _slots;
    WidgetEnabler _enable;
    // The slot's panel as this last cleared and disabled it; only this fills the DVR panel and
    // enables it, so while it is the slot's panel its texts are empty and it is disabled.
    const IDvrPanel* _clearedDvr = nullptr;
};

}  // namespace monitor
