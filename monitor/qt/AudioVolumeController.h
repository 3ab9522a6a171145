#pragma once

#include <QWidget>

#include "app/Setup.h"

namespace app {
class ImageButton;
class Lnf;
class StringTable;
class VerticalLevelBar;
}  // namespace app

namespace monitor {

class IAudioVolumeListener;

// The volume pop-up of the main window: a level bar from 0 to 100 and one of two buttons, mute
// while sound plays and unmute while muted. Every move of the bar and each button press is
// reported to the listener at once with the bar's position and the mute switch. It hangs below
// the volume button as a Qt::Popup of the main window, and hides itself when it loses
// activation or the operator clicks outside it; it lives as long as the main window. Its size
// is its background image's, or without one its template's 120 x 68 dialog units of "Tahoma" 9.
// A settings listener for the language, which re-texts its tooltips. UI thread only.
class AudioVolumeController final : public QWidget, public app::ISetupListener {
public:
    static constexpr int kUnmuteButton = 288;
    static constexpr int kMuteButton = 289;
    static constexpr int kLevelBar = 4096;
    // The template's size in dialog units, and its font.
    static constexpr int kTemplateWidth = 120;
    static constexpr int kTemplateHeight = 68;
    static QFont templateFont();

    // listener, texts and setup must outlive the pop-up; lnf may be null (no images, no places).
    AudioVolumeController(IAudioVolumeListener& listener, const app::Lnf* lnf, const app::StringTable& texts,
                          app::Setup& setup, QWidget* parent);
    ~AudioVolumeController() override;
    AudioVolumeController(const AudioVolumeController&) = delete;
    AudioVolumeController& operator=(const AudioVolumeController&) = delete;

    using QWidget::show;
    // Shows the pop-up with the bar at volume (clamped to 0..100), enabled unless muted, and the
    // button of the mute state, at (x, y) in screen coordinates; its size stays.
    void show(int volume, bool muted, int x, int y);
    // Shows it as above, hanging below button and centred on it.
    void showBelow(const QWidget& button, int volume, bool muted);
    // Where the pop-up of width popupWidth hangs below a button at buttonOnScreen.
    static QPoint placeBelow(const QRect& buttonOnScreen, int popupWidth);

    void onSetupChanged(int flags) override;

    bool muted() const { return _muted; }
    app::VerticalLevelBar* levelBar() const { return _levelBar; }
    app::ImageButton* muteButton() const { return _muteButton; }
    app::ImageButton* unmuteButton() const { return _unmuteButton; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setMuted(bool muted);
    void report();
    void retext();

    IAudioVolumeListener& _listener;
    const app::StringTable& _texts;
    app::Setup& _setup;
    const QImage* _background = nullptr;
    bool _muted = false;
    app::ImageButton* _unmuteButton = nullptr;  // children of the pop-up
    app::ImageButton* _muteButton = nullptr;
    app::VerticalLevelBar* _levelBar = nullptr;
};

}  // namespace monitor
