/*
 * Shows a volume pop-up with a level bar and a mute and an unmute button, and tells a listener
 * about each change the user makes. The child controls send their events to this widget, where
 * event() updates the mute state and report() passes the volume and the mute flag on together. The
 * look comes from an optional Lnf; without one, or without a background picture, the pop-up sizes
 * and paints itself plainly. It listens to the setup from the end of its constructor until its
 * destructor, to follow language changes.
 */
#include "monitor/qt/AudioVolumeController.h"

#include <QEvent>
#include <QPainter>
#include <iterator>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/DialogUnits.h"
#include "app/ui/LevelBar.h"
#include "monitor/AudioVolumeListener.h"
#include "monitor/qt/QtText.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

constexpr int kVolumeMinimum = 0;
constexpr int kVolumeMaximum = 100;
constexpr int kSegment = 2;
constexpr int kPitch = 5;

// The pictures of a button lie one after another from firstImage, one per visual state, so their
// order must match that of the states. Without an Lnf the button gets no pictures and a default
// layout.
app::ImageButton* makeButton(const app::Lnf* lnf, int firstImage, int layout, int id, QWidget* parent) {
    app::LnfStyle style;
    for (int state = 0; state < app::kVisualStateCount; ++state) {
        style.image(state) = lnf != nullptr ? lnf->getImage(firstImage + state) : nullptr;
    }
    const app::LnfLayout at = lnf != nullptr ? lnf->getLayout(layout) : app::LnfLayout{};
    auto* button = new app::ImageButton();  // a child of the pop-up once created
    button->create(at.x, at.y, parent, id, style);
    return button;
}

}  // namespace

QFont AudioVolumeController::templateFont() {
    return QFont(QStringLiteral("Tahoma"), 9);
}

AudioVolumeController::AudioVolumeController(IAudioVolumeListener& listener, const app::Lnf* lnf,
                                             const app::StringTable& texts, app::Setup& setup,
                                             QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      _listener(listener),
      _texts(texts),
      _setup(setup) {
    setObjectName(QStringLiteral("audioVolume"));
    _unmuteButton = makeButton(lnf, ids::images::kVolumeUnmuteFirst, ids::layouts::kVolumeUnmuteButton,
                               kUnmuteButton, this);
    _muteButton =
        makeButton(lnf, ids::images::kVolumeMuteFirst, ids::layouts::kVolumeMuteButton, kMuteButton, this);

    app::LnfStyle look;
    const int colours[] = {ids::colors::kVolumeBarBackground, ids::colors::kVolumeBarUnlit,
                           ids::colors::kVolumeBarLit, ids::colors::kVolumeBarUnlitDisabled,
                           ids::colors::kVolumeBarLitDisabled};
    // The place in the array is the key the bar looks a colour up by, so the order matters:
    // kVolumeBarLit stands third and is stored under key 2.
    for (int key = 0; key < static_cast<int>(std::size(colours)); ++key) {
        look.color(key) = app::lookColor(lnf, colours[key]);
    }
    const app::LnfLayout bar = lnf != nullptr ? lnf->getLayout(ids::layouts::kVolumeBar) : app::LnfLayout{};
    _levelBar = new app::VerticalLevelBar();  // a child of the pop-up once created
    _levelBar->create(bar.x, bar.y, bar.width, bar.height, this, kLevelBar, kVolumeMinimum, kVolumeMaximum,
                      kSegment, kPitch, look, nullptr);

    _background = lnf != nullptr ? lnf->getImage(ids::images::kVolumePopupBackground) : nullptr;
    // A picture that is present but empty is treated like a missing one. Clearing the pointer lets
    // paintEvent test for null alone.
    if (_background != nullptr && !_background->isNull()) {
        resize(_background->size());
    } else {
        _background = nullptr;
        resize(app::DialogUnits(templateFont()).toPixels(QSize(kTemplateWidth, kTemplateHeight)));
    }
    retext();
    setMuted(false);
    // Registered last, because a language change calls retext(), which needs both buttons.
    _setup.addListener(this);
}

AudioVolumeController::~AudioVolumeController() {
    // Without this the setup would go on calling a destroyed object.
    _setup.removeListener(this);
}

void AudioVolumeController::show(int volume, bool muted, int x, int y) {
    // Volume and mute state are set before the pop-up becomes visible, so it does not appear with
    // the values of its last use.
    _levelBar->setPosition(volume);
    setMuted(muted);
    move(x, y);
    QWidget::show();
}

void AudioVolumeController::showBelow(const QWidget& button, int volume, bool muted) {
    // A pop-up is a window of its own and is placed in screen coordinates, so the button's corner
    // has to be mapped first.
    const QRect onScreen(button.mapToGlobal(QPoint(0, 0)), button.size());
    const QPoint at = placeBelow(onScreen, width());
    show(volume, muted, at.x(), at.y());
}

QPoint AudioVolumeController::placeBelow(const QRect& buttonOnScreen, int popupWidth) {
    // Centres the pop-up under the button. A button at 100, 50 of size 40 by 20 and a pop-up 60
    // wide give x = 100 + (40 - 60) / 2 = 90 and y = 70. The result is not held to the screen's
    // edges.
    return {buttonOnScreen.left() + (buttonOnScreen.width() - popupWidth) / 2,
            buttonOnScreen.top() + buttonOnScreen.height()};
}

void AudioVolumeController::onSetupChanged(int flags) {
    if ((flags & app::Setup::kLanguage) != 0) {
        retext();
    }
}

bool AudioVolumeController::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        const int id = static_cast<app::CommandEvent*>(event)->id();
        if (id == kUnmuteButton || id == kMuteButton) {
            // The id names the action: the mute button gives true, the unmute button false. The
            // state changes before report(), which reads it.
            setMuted(id == kMuteButton);
            report();
        }
        // Command events end here even when the id is unknown, so they do not reach QWidget.
        return true;
    }
    if (event->type() == app::NotifyEvent::eventType()) {
        if (static_cast<app::NotifyEvent*>(event)->id() == kLevelBar) {
            report();
        }
        return true;
    }
    // Hiding does not consume the event; it still goes on to QWidget below.
    if (event->type() == QEvent::WindowDeactivate) {
        hide();
    }
    return QWidget::event(event);
}

void AudioVolumeController::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (_background != nullptr) {
        painter.drawImage(QPoint(0, 0), *_background);
    } else {
        painter.fillRect(rect(), palette().window());
    }
}

// Keeps exactly one of the two buttons shown, the one that would undo the present state. Muting
// disables the bar but leaves its position, so the volume is still there when sound returns. It
// does not call report(), so the constructor and show() can use it too.
void AudioVolumeController::setMuted(bool muted) {
    _muted = muted;
    _levelBar->setEnabled(!muted);
    _unmuteButton->setVisible(muted);
    _muteButton->setVisible(!muted);
}

void AudioVolumeController::report() {
    // Both values go out each time, so a muted report still carries the bar's position, not 0.
    _listener.onAudioVolumeChanged(_levelBar->position(), _muted);
}

void AudioVolumeController::retext() {
    _unmuteButton->setToolTip(qtText(_texts.getString("IDS_MUTE_OFF")));
    _muteButton->setToolTip(qtText(_texts.getString("IDS_MUTE_ON")));
}

}  // namespace monitor
