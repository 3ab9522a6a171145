#pragma once

#include <cstdint>
#include <optional>

#include "app/Setup.h"
#include "monitor/AudioVolumeListener.h"

namespace app {
class AppConstants;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class ISettingsNotice;

// What the settings listener asks of the main window: its panels, buttons, timers and the
// user's rights. Called on the UI thread, from inside the listener.
class ISettingsWindow {
public:
    virtual ~ISettingsWindow() = default;

    // Shows or hides both side panels again as they are.
    virtual void reapplyPanels() = 0;
    // Shows the volume button of the mute state and hides the other.
    virtual void showVolumeButtons(bool muted) = 0;
    // The event pop-up timer's period; a running timer restarts with it, or stops for 0.
    virtual void setEventPopupPeriod(int milliseconds) = 0;
    virtual void setBlenderAlpha(int alpha) = 0;
    // Places the screen control again for the window's current size.
    virtual void relayoutScreen() = 0;
    // Repaints the window without erasing it.
    virtual void invalidate() = 0;

    virtual bool sequencerRunning() const = 0;
    // Unchecks the sequence button and stops the camera sequencer.
    virtual void stopSequencer() = 0;
    virtual void setSequenceButtonEnabled(bool enabled) = 0;
    // The steps stored in the sequence table, counted under its mutex.
    virtual int storedSequenceSteps() = 0;

    // The logged-in user's rights (app::User's bits).
    virtual std::uint32_t userRights() const = 0;
    virtual void updateTreeButtons() = 0;
    virtual void updatePtzPanel(bool available) = 0;
    // Unchecks the voice button when it is checked.
    virtual void uncheckVoiceButton() = 0;
    virtual void setVoiceButtonEnabled(bool enabled) = 0;
    virtual void setBackupButtonEnabled(bool enabled) = 0;
    // Enables the setup menu's "IDS_SETUP" and "IDS_REMOTE_SETUP" items.
    virtual void setSetupMenuItems(bool setup, bool remoteSetup) = 0;

    // The current language's LCID.
    virtual std::uint32_t languageId() const = 0;
    // The menus' font and texts and every button's tooltip in the current language, then a
    // repaint.
    virtual void applyLanguageTexts() = 0;
};

// The main window's settings listener: applies each changed group to the screen control and the
// window, in a fixed order (audio, system, display, sequence, users, language), then tells the
// notification program which groups changed, whatever they were. It registers with the settings
// store for its life. It also keeps what the volume pop-up reports, applied at once.
class ControlSettings final : public app::ISetupListener, public IAudioVolumeListener {
public:
    // All must outlive the listener.
    ControlSettings(velmora::IVelmora& control, app::Setup& setup, app::AppConstants& constants,
                    ISettingsWindow& window, ISettingsNotice& notice);
    ~ControlSettings() override;
    ControlSettings(const ControlSettings&) = delete;
    ControlSettings& operator=(const ControlSettings&) = delete;

    void onSetupChanged(int flags) override;
    // Keeps both values, shows the volume button of the mute state, then sets the control's
    // AudioMuted and after it AudioVolume.
    void onAudioVolumeChanged(int volume, bool muted) override;

    // The voice button is enabled when allowed and the user holds the voice right; otherwise it
    // is unchecked and the control stops any voice transmission.
    void enableVoiceButton(bool allowed);
    // The sequence button is enabled when allowed and the user holds the live right; otherwise a
    // running sequencer stops.
    void enableSequenceButton(bool allowed);
    void enableBackupButton(bool allowed);

    // The cached values, as last read.
    int audioVolume() const { return _audioVolume; }
    bool audioMuted() const { return _audioMuted; }
    int sequenceDurationSeconds() const { return _sequenceDuration; }
    // "system/LiveReconnectable" as last read; true before the first notice, as its default.
    bool liveReconnectable() const { return _liveReconnectable.value_or(true); }

private:
    void applyAudio();
    void applySystem();
    void applyDisplay();
    void applySequence();
    void applyUsers();
    void applyLanguage();

    velmora::IVelmora& _control;
    app::Setup& _setup;
    app::AppConstants& _constants;
    ISettingsWindow& _window;
    ISettingsNotice& _notice;

    int _audioVolume = 50;
    bool _audioMuted = false;
    int _sequenceDuration = 10;
    // Empty until the first notice, which applies them whatever the control holds.
    std::optional<bool> _liveReconnectable;
    std::optional<bool> _aspectRatio;
};

}  // namespace monitor
