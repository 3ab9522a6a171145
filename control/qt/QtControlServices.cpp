/*
 * Puts Qt widgets, dialogs and timers behind the toolkit-neutral interfaces the control works
 * with. The factories create each widget as a child of the view and wrap it in an adapter held by
 * the caller. Widgets thus have two possible destroyers, the adapter and the parent view, so
 * adapters hold them through QPointer and their calls do nothing once the widget is gone. Message
 * boxes and the quit request go to the host's callbacks if it supplied them, otherwise to Qt.
 */
#include "control/qt/QtControlServices.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "control/MessageStrings.h"
#include "control/qt/RemoteSetupDialog.h"
#include "control/qt/ScreenPiece.h"
#include "control/qt/TitlesDialog.h"
#include "platform/qt/QtUiLoop.h"
#include "screen/BuiltinImages.h"
#include "screen/widgets/MessageWindows.h"

namespace velmora {

namespace {

// A message window of the screen's widgets behind the control's interface.
class MessageWindowAdapter final : public IMessageWindow {
public:
    // Releasing the unique_ptr leaves the window to whichever goes first, this adapter or the
    // parent view; the QPointer turns null if it is the view.
    MessageWindowAdapter(MessageWindowKind kind, std::unique_ptr<AbstractMessageWindow> window)
        : _kind(kind), _window(window.release()) {}
    // The view, and its children with it, may have gone first with the host's parent.
    ~MessageWindowAdapter() override { delete _window.data(); }
    // A copy would delete the window while the other adapter still uses it.
    MessageWindowAdapter(const MessageWindowAdapter&) = delete;
    MessageWindowAdapter& operator=(const MessageWindowAdapter&) = delete;

    void show(std::string_view text, std::uint32_t autoHideDelayMs) override {
        if (_window == nullptr)
            return;
        const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // The downcast relies on makeMessageWindow pairing each kind with its class. The loading
        // sign gets no delay, so autoHideDelayMs has no effect for it.
        if (_kind == MessageWindowKind::LoadingSign)
            static_cast<LoadingSignBoard&>(*_window).showAnimation(&shown);
        else
            _window->show(&shown, static_cast<int>(autoHideDelayMs));
    }
    // Ignored for the kinds other than PlaybackSign, whose windows have no speed to show.
    void showSpeed(int speed, std::uint32_t autoHideDelayMs) override {
        if (_window != nullptr && _kind == MessageWindowKind::PlaybackSign)
            static_cast<PlaybackSignBoard&>(*_window).showSpeed(speed, static_cast<int>(autoHideDelayMs));
    }
    void hide() override {
        if (_window != nullptr)
            _window->hide();
    }
    bool isVisible() const override { return _window != nullptr && _window->isVisible(); }
    void centerInRect(const QRect& rect) override {
        if (_window != nullptr)
            _window->centerWindowInRect(rect);
    }

private:
    MessageWindowKind _kind;
    QPointer<AbstractMessageWindow> _window;
};

// The remote setup screen over the view, sending its input through the setup client.
class RemoteSetupAdapter final : public IRemoteSetupDialog {
public:
    RemoteSetupAdapter(std::unique_ptr<ISetupInput> input, QWidget& view, screen::Argb keyColour)
        : _input(std::move(input)),
          _dialog(new RemoteSetupDialog(*_input, &view, platform::WindowAlphaBlender::getInstance(),
                                        keyColour)) {}
    // The view, and the dialog with it, may have gone first with the host's parent.
    ~RemoteSetupAdapter() override { delete _dialog.data(); }
    RemoteSetupAdapter(const RemoteSetupAdapter&) = delete;
    RemoteSetupAdapter& operator=(const RemoteSetupAdapter&) = delete;

    QSize size() const override { return _dialog != nullptr ? _dialog->size() : QSize(); }
    void moveTo(QPoint topLeft) override {
        if (_dialog != nullptr) {
            _dialog->move(topLeft);
            _dialog->update();
        }
    }
    void mouseLeft() override {
        if (_dialog != nullptr)
            _dialog->onMouseLeave();
    }
    // False if the dialog is gone or it refuses the size, which needs both sides from 1 to
    // maxCanvasSide; the dialog then keeps its old canvas and place.
    bool setScreenSize(int width, int height) override {
        if (_dialog == nullptr || !_dialog->setCanvasSize(width, height))
            return false;
        // Centring reads the canvas size, so it has to follow setCanvasSize: a 640 x 480 canvas in
        // an 800 x 600 view lands at (80, 60).
        _dialog->centreInView();
        _dialog->update();
        return true;
    }
    // False means the dialog is gone or the piece could not be decoded. A piece wholly outside the
    // canvas still gives true, as the dialog just draws nothing.
    bool drawPiece(std::span<const std::uint8_t> encoded, std::int64_t x, std::int64_t y) override {
        if (_dialog == nullptr)
            return false;
        const std::optional<QImage> picture = ScreenPiece::decode(encoded, _dialog->canvasSize());
        if (!picture)
            return false;
        // Far outside is as good as just outside: clipped away either way.
        constexpr std::int64_t kFar = RemoteSetupDialog::maxCanvasSide;
        // Clamped before narrowing to int: an x of 4294967306 would otherwise wrap to 10 and
        // appear on the canvas, whereas maxCanvasSide is past the right edge of even the widest
        // one.
        _dialog->drawPiece(*picture, static_cast<int>(std::clamp(x, -kFar, kFar)),
                           static_cast<int>(std::clamp(y, -kFar, kFar)));
        return true;
    }
    bool isVisible() const override { return _dialog != nullptr && _dialog->isVisible(); }
    void showBlended() override {
        if (_dialog != nullptr)
            _dialog->showBlended();
    }
    void hide() override {
        if (_dialog != nullptr)
            _dialog->hide();
    }

private:
    // The dialog holds a reference to this input, so it is declared first to exist before the
    // dialog is built, and the destructor body deletes the dialog before it goes.
    std::unique_ptr<ISetupInput> _input;
    QPointer<RemoteSetupDialog> _dialog;
};

// A single-shot timer; its destruction stops it.
class TimerDeadline final : public IDeadline {
public:
    TimerDeadline(std::uint32_t delayMs, std::function<void()> passed) {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, std::move(passed));
        // QTimer takes an int, so 3000000000 ms becomes 2147483647 instead of a negative interval.
        // Even with a delay of 0, the callback comes from the event loop, not from inside this
        // constructor.
        _timer.start(static_cast<int>(std::min<std::uint32_t>(delayMs, std::numeric_limits<int>::max())));
    }

private:
    QTimer _timer;
};

}  // namespace

QtControlServices::QtControlServices(const VelmoraHostEnv& env)
    : _env(env), _view(new VelmoraView(env.parent)), _loop(env.uiLoop) {
    // _loop is what the rest uses; _ownLoop stays empty when the host lends its loop, which is
    // then never deleted here.
    if (_loop == nullptr) {
        _ownLoop = std::make_unique<platform::QtUiLoop>();
        _loop = _ownLoop.get();
    }
    // Without a parent the view is a top-level window and takes the host's size; under a parent,
    // its geometry is left alone here.
    if (env.parent == nullptr)
        _view->resize(env.width, env.height);
}

// Deleting the view takes its remaining child widgets along, and adapters that outlive it find
// their pointers null. If the host's parent already destroyed it, this deletes null, which does
// nothing.
QtControlServices::~QtControlServices() {
    delete _view.data();
}

void QtControlServices::showMessageBox(std::string_view text, std::string_view title, MessageBoxIcon icon) {
    const int iconCode = icon == MessageBoxIcon::Warning ? 0 : 1;
    if (_env.showMessageBox != nullptr) {
        // The views need not end in a zero, hence the string copies. They last only until the
        // callback returns, so a host that wants the texts longer must copy them.
        _env.showMessageBox(_env.context, std::string(text).c_str(), std::string(title).c_str(), iconCode);
        return;
    }
    const QString shownTitle = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    const QString shownText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Qt's box runs an event loop of its own until dismissed, so timers and other events can be
    // served before this call returns.
    if (icon == MessageBoxIcon::Warning)
        QMessageBox::warning(_view, shownTitle, shownText);
    else
        QMessageBox::critical(_view, shownTitle, shownText);
}

void QtControlServices::requestQuit(int exitCode) {
    // Both ways return to the caller: QCoreApplication::exit only tells the event loop to finish,
    // and the code after this call still runs.
    if (_env.requestQuit != nullptr)
        _env.requestQuit(_env.context, exitCode);
    else
        QCoreApplication::exit(exitCode);
}

Owned<IMessageWindow> QtControlServices::makeMessageWindow(MessageWindowKind kind,
                                                           const screen::PaintableResources& resources) {
    // With the view gone there is no parent to show the window in, so callers must expect null.
    if (_view == nullptr)
        return nullptr;
    std::unique_ptr<AbstractMessageWindow> window;
    switch (kind) {
        case MessageWindowKind::MessageBar:
            window = std::make_unique<MessageBar>(resources, _view.data(), 560, 44);
            break;
        case MessageWindowKind::LoadingSign:
            window = std::make_unique<LoadingSignBoard>(
                resources,
                std::make_shared<screen::ImageList>(screen::makeLoadingStrip(), QSize(32, 32),
                                                    screen::imageKey),
                _view.data());
            break;
        case MessageWindowKind::PlaybackSign:
            window = std::make_unique<PlaybackSignBoard>(
                resources, std::make_shared<screen::ImageList>(screen::makeSpeedPictures()), _view.data());
            break;
        case MessageWindowKind::SignBoard:
            window = std::make_unique<SignBoard>(resources, _view.data());
            break;
    }
    return own(
        std::unique_ptr<IMessageWindow>(std::make_unique<MessageWindowAdapter>(kind, std::move(window))));
}

// Null without a view or a client. The client is handed on by reference and stays the caller's.
Owned<IRemoteSetupDialog> QtControlServices::makeRemoteSetupDialog(network::SetupClient* client,
                                                                   screen::Argb keyColour) {
    if (_view == nullptr || client == nullptr)
        return nullptr;
    return own(std::unique_ptr<IRemoteSetupDialog>(std::make_unique<RemoteSetupAdapter>(
        std::make_unique<SetupClientInput>(*client), *_view, keyColour)));
}

// The caller has to keep the returned object until the callback has run, since dropping it cancels
// the deadline.
Owned<IDeadline> QtControlServices::startDeadline(std::uint32_t delayMs, std::function<void()> passed) {
    return own(std::unique_ptr<IDeadline>(std::make_unique<TimerDeadline>(delayMs, std::move(passed))));
}

// Blocks until the dialog closes. The edited titles are written back only on acceptance; after a
// cancel this function assigns nothing and returns false.
bool QtControlServices::editTitles(network::TitleInfo& titles, std::uint32_t languageId) {
    TitlesDialog dialog(
        titles,
        [languageId](int id) {
            const auto text = controlString(languageId, static_cast<ControlString>(id));
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        },
        _view);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    titles = dialog.titles();
    return true;
}

}  // namespace velmora
