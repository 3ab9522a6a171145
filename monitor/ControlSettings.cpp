/*
 * Moves settings from the store to the screen control and the main window. A change notice enters
 * at onSetupChanged, whose flags pick the apply methods; these read their values again and push
 * them out. The volume pop-up takes a second path, setting the same cached volume and mute without
 * the store. The enable methods join the caller's permission with the user's rights, asked afresh
 * at each call.
 */
#include "monitor/ControlSettings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/AppConstants.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "monitor/ControlSetup.h"
#include "monitor/SettingsNotice.h"

namespace monitor {

namespace {

// The header gives _audioVolume and _sequenceDuration these same first values, so the getters
// agree with the defaults before the first notice; change them together.
constexpr int kDefaultAudioVolume = 50;
// The edition identity holds no value of its own for the mute switch.
constexpr bool kDefaultAudioMuted = false;
constexpr int kDefaultEventPopupSeconds = 10;
constexpr int kDefaultSequenceSeconds = 10;
constexpr int kMillisecondsPerSecond = 1000;

bool has(int flags, app::Setup::Group group) {
    return (flags & group) != 0;
}

}  // namespace

ControlSettings::ControlSettings(velmora::IVelmora& control, app::Setup& setup, app::AppConstants& constants,
                                 ISettingsWindow& window, ISettingsNotice& notice)
    : _control(control), _setup(setup), _constants(constants), _window(window), _notice(notice) {
    // Comes last, when the references and cached values are ready for a notice.
    _setup.addListener(this);
}

ControlSettings::~ControlSettings() {
    _setup.removeListener(this);
}

// The groups are tested independently, so flags holding audio and users run applyAudio and then
// applyUsers in one notice.
void ControlSettings::onSetupChanged(int flags) {
    if (has(flags, app::Setup::kAudio)) {
        applyAudio();
    }
    if (has(flags, app::Setup::kSystem)) {
        applySystem();
    }
    if (has(flags, app::Setup::kDisplay)) {
        applyDisplay();
    }
    if (has(flags, app::Setup::kSequence)) {
        applySequence();
    }
    if (has(flags, app::Setup::kUsers)) {
        applyUsers();
    }
    if (has(flags, app::Setup::kLanguage)) {
        applyLanguage();
    }
    _notice.settingsChanged(flags);
}

// Both values are cached before any window or control call, so audioVolume() and audioMuted()
// already answer with the new ones inside those calls.
void ControlSettings::applyAudio() {
    _audioVolume = _setup.getInt("app/AudioVolume", kDefaultAudioVolume);
    _audioMuted = _setup.getBool("app/AudioMuted", kDefaultAudioMuted);
    _window.reapplyPanels();
    _control.setAudioMuted(_audioMuted);
    _control.setAudioVolume(static_cast<std::int16_t>(_audioVolume));
    _window.showVolumeButtons(_audioMuted);
}

// Nothing is written to the store here, so a later audio notice replaces these values with the
// stored ones.
void ControlSettings::onAudioVolumeChanged(int volume, bool muted) {
    _audioVolume = volume;
    _audioMuted = muted;
    _window.showVolumeButtons(muted);
    _control.setAudioMuted(muted);
    _control.setAudioVolume(static_cast<std::int16_t>(volume));
}

void ControlSettings::applySystem() {
    const bool reconnectable = _setup.getBool("system/LiveReconnectable", true);
    // An empty optional differs from both true and false, so the first system notice gets in here
    // even when the setting equals its default.
    if (_liveReconnectable != reconnectable) {
        _liveReconnectable = reconnectable;
        // The sequencer sets the property itself while it runs.
        if (!_window.sequencerRunning()) {
            _control.setReconnectable(reconnectable);
        }
    }
    const int seconds = _setup.getInt("system/EventPopupDuration", kDefaultEventPopupSeconds);
    // A value edited into the file may be any number; its period must not wrap into another.
    const std::int64_t period = std::int64_t{seconds} * kMillisecondsPerSecond;
    // 10 seconds give 10000; 3000000 seconds give 3000000000, which is cut to the largest int,
    // 2147483647.
    _window.setEventPopupPeriod(static_cast<int>(
        std::clamp<std::int64_t>(period, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
}

void ControlSettings::applyDisplay() {
    const bool aspectRatio = _setup.getBool("display/AspectRatio", true);
    const bool blended = _setup.getBool("display/AlphaBlending", true);
    const int dateFormat = _setup.getInt("display/DateFormat", _setup.defaults().dateFormat);
    const int timeFormat = _setup.getInt("display/TimeFormat", _setup.defaults().timeFormat);
    // The constants keep the raw settings while the control gets mapped ones: a date format of 9
    // stays 9 here but reaches the control as 0.
    _constants.dateFormat = dateFormat;
    _constants.timeFormat = timeFormat;
    const std::int16_t alpha = control_values::alphaBlending(blended);
    _window.setBlenderAlpha(alpha);
    _control.setAlphaBlending(alpha);
    _control.setDateFormat(control_values::dateFormat(dateFormat));
    _control.setTimeFormat(control_values::timeFormat(timeFormat));
    _control.setAspectRatio(aspectRatio);
    // Follows setAspectRatio, so the control already has the new ratio when it is placed again.
    // The first display notice always lays out, as the optional is still empty.
    if (_aspectRatio != aspectRatio) {
        _aspectRatio = aspectRatio;
        _window.relayoutScreen();
    }
    _window.invalidate();
}

void ControlSettings::applySequence() {
    _sequenceDuration = _setup.getInt("sequence/Duration", kDefaultSequenceSeconds);
    if (_window.storedSequenceSteps() == 0) {
        if (_window.sequencerRunning()) {
            _window.stopSequencer();
        }
        _window.setSequenceButtonEnabled(false);
    } else {
        // With steps stored, only the live right is left to decide; a user without it has a
        // running sequencer stopped there.
        enableSequenceButton(true);
    }
}

void ControlSettings::applyUsers() {
    _window.updateTreeButtons();
    // Read once, so the PTZ and voice answers concern the same camera.
    const std::int16_t camera = _control.Camera();
    _window.updatePtzPanel(_control.PtzAvailable(camera));
    enableVoiceButton(_control.VoiceAvailable(camera));
    const std::uint32_t rights = _window.userRights();
    _window.setSetupMenuItems((rights & app::User::kSetup) != 0, (rights & app::User::kRemoteSetup) != 0);
}

void ControlSettings::applyLanguage() {
    // The language is asked of the window, not read from _setup, so the window must have switched
    // before the notice arrives.
    _control.setLanguageID(_window.languageId());
    _window.applyLanguageTexts();
}

void ControlSettings::enableVoiceButton(bool allowed) {
    const bool enabled = allowed && (_window.userRights() & app::User::kVoiceTransmission) != 0;
    // Losing permission also ends a transmission under way; gaining it only makes the button
    // available and starts nothing.
    if (!enabled) {
        _window.uncheckVoiceButton();
        _control.setVoiceTransmission(false);
    }
    _window.setVoiceButtonEnabled(enabled);
}

void ControlSettings::enableSequenceButton(bool allowed) {
    const bool enabled = allowed && (_window.userRights() & app::User::kRemoteLive) != 0;
    if (!enabled && _window.sequencerRunning()) {
        _window.stopSequencer();
    }
    _window.setSequenceButtonEnabled(enabled);
}

void ControlSettings::enableBackupButton(bool allowed) {
    _window.setBackupButtonEnabled(allowed && (_window.userRights() & app::User::kRemoteBackup) != 0);
}

}  // namespace monitor
