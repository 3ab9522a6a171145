#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace app {
class AppConstants;
class Setup;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

// How the main window sets the screen control up once, before its other children exist, and the
// property values it takes from the settings.
namespace monitor {

// The property values.
namespace control_values {

inline constexpr std::int16_t kMaxCameraCount = 64;
inline constexpr std::int32_t kStartLayout = 3;  // 16 tiles
inline constexpr std::int16_t kBlendedAlpha = 204;
inline constexpr std::int16_t kOpaqueAlpha = 255;

// Init's display mode: 2 without video acceleration, whatever the overlay; else 0 with the
// overlay and 1 without.
std::int16_t displayMode(bool videoAcceleration, bool videoOverlay);
// DateFormat: display/DateFormat when it is 1 to 8, else 0.
std::int32_t dateFormat(int setting);
// TimeFormat: 1 when display/TimeFormat is 1, else 3.
std::int32_t timeFormat(int setting);
// AlphaBlending and the window alpha blender's alpha.
std::int16_t alphaBlending(bool blended);
// Camera: the command line's camera when it lies below the control's camera count, else 0.
std::int16_t startCamera(int commandLineCamera, std::int16_t maxCameraCount);
// The fourth number of the control's "a.b.c.d" version; the numbers missing from it are 0.
int buildNumber(std::string_view version);

}  // namespace control_values

// The control's start: what the main window gives it besides the settings.
struct ControlStart {
    std::uint32_t languageId = 0;  // the current language's LCID
    int commandLineCamera = -1;    // the command line's camera, -1 for none
    // The look-and-feel colours of BackgroundColor .. DraggingBorderColor, in property order.
    std::array<std::uint32_t, 7> colours{};
    bool dragDroppable = false;  // the edition's drag switch
};

// The control's set-up in the order the window runs it, with the window's own steps (placing
// the control, registering its drop target, listing it among the windows that paint themselves)
// between them.
class ControlSetup {
public:
    // All must outlive the set-up.
    ControlSetup(velmora::IVelmora& control, app::Setup& setup, app::AppConstants& constants);

    // LanguageID, MaxCameraCount, Camera (bounded by the count read back), Layout, the colours.
    void setProperties(const ControlStart& start);
    // DragDroppable from the edition's switch.
    void setDragDroppable(const ControlStart& start);
    // Reads display/VideoAcceleration and display/VideoOverlay and calls Init with their display
    // mode; Init's answer is the control's own to report.
    void init();
    // Reads the control's version and keeps its build number as the control revision.
    void readVersion();

private:
    velmora::IVelmora& _control;
    app::Setup& _setup;
    app::AppConstants& _constants;
};

}  // namespace monitor
