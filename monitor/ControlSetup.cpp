/*
 * Maps settings and start values to the property values the screen control takes, and sets the
 * control up with them. The control_values functions touch neither control nor store, and
 * ControlSettings uses the date, time and alpha ones again at each display notice. ControlSetup
 * does the calls and leaves the build number in the shared constants.
 */
#include "monitor/ControlSetup.h"

#include <charconv>

#include "app/AppConstants.h"
#include "app/Setup.h"
#include "control/Velmora.h"

namespace monitor {

namespace control_values {

namespace {

constexpr std::int16_t kOverlayMode = 0;
constexpr std::int16_t kNoOverlayMode = 1;
constexpr std::int16_t kUnacceleratedMode = 2;
constexpr int kLastDateFormat = 8;
constexpr int kTwelveHourSetting = 1;
constexpr std::int32_t kTwelveHourFormat = 1;
constexpr std::int32_t kTwentyFourHourFormat = 3;

}  // namespace

std::int16_t displayMode(bool videoAcceleration, bool videoOverlay) {
    if (!videoAcceleration) {
        return kUnacceleratedMode;
    }
    return videoOverlay ? kOverlayMode : kNoOverlayMode;
}

std::int32_t dateFormat(int setting) {
    return setting >= 1 && setting <= kLastDateFormat ? setting : 0;
}

std::int32_t timeFormat(int setting) {
    return setting == kTwelveHourSetting ? kTwelveHourFormat : kTwentyFourHourFormat;
}

std::int16_t alphaBlending(bool blended) {
    return blended ? kBlendedAlpha : kOpaqueAlpha;
}

std::int16_t startCamera(int commandLineCamera, std::int16_t maxCameraCount) {
    // Both bounds are tested as int before the cast, so 65537 is refused instead of wrapping to
    // camera 1. With a count of 64, 63 is kept and 64 becomes 0.
    return commandLineCamera >= 0 && commandLineCamera < maxCameraCount
               ? static_cast<std::int16_t>(commandLineCamera)
               : std::int16_t{0};
}

int buildNumber(std::string_view version) {
    // As "%d.%d.%d.%d" reads it: each number in turn, stopping at the first that is not there.
    int numbers[4] = {0, 0, 0, 0};
    const char* at = version.data();
    const char* const end = version.data() + version.size();
    for (int& number : numbers) {
        // from_chars does not skip blanks itself, so "1. 2.3.4" would stop at the second number
        // without this.
        while (at != end && (*at == ' ' || *at == '\t')) {
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, number);
        // On failure from_chars leaves number untouched, so a missing or overflowing number stays
        // 0.
        if (error != std::errc()) {
            break;
        }
        at = next;
        // No dot is asked for after the fourth number, so text following it does not matter.
        if (&number != &numbers[3]) {
            if (at == end || *at != '.') {
                break;
            }
            ++at;
        }
    }
    return numbers[3];
}

}  // namespace control_values

ControlSetup::ControlSetup(velmora::IVelmora& control, app::Setup& setup, app::AppConstants& constants)
    : _control(control), _setup(setup), _constants(constants) {}

void ControlSetup::setProperties(const ControlStart& start) {
    _control.setLanguageID(start.languageId);
    _control.setMaxCameraCount(control_values::kMaxCameraCount);
    // The count is read back after it is set, so the camera is bounded by what the control
    // accepted, not by what was asked.
    _control.setCamera(control_values::startCamera(start.commandLineCamera, _control.MaxCameraCount()));
    _control.setLayout(control_values::kStartLayout);
    // Index and property are tied by position alone: reordering the array would still compile but
    // colour the wrong parts.
    _control.setBackgroundColor(start.colours[0]);
    _control.setCovertedBackgroundColor(start.colours[1]);
    _control.setVideoLossBackgroundColor(start.colours[2]);
    _control.setTextColor(start.colours[3]);
    _control.setBorderColor(start.colours[4]);
    _control.setMarkedBorderColor(start.colours[5]);
    _control.setDraggingBorderColor(start.colours[6]);
}

void ControlSetup::setDragDroppable(const ControlStart& start) {
    _control.setDragDroppable(start.dragDroppable);
}

void ControlSetup::init() {
    // ControlSettings::applyDisplay reads neither of these two settings, so a display notice does
    // not carry a change of them to the control.
    const bool acceleration = _setup.getBool("display/VideoAcceleration", true);
    const bool overlay = _setup.getBool("display/VideoOverlay", true);
    _control.Init(control_values::displayMode(acceleration, overlay));
}

void ControlSetup::readVersion() {
    _constants.controlRevision = control_values::buildNumber(_control.Version());
}

}  // namespace monitor
