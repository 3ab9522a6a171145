#pragma once

#include <functional>
#include <memory>

#include "control/ControlServices.h"
#include "screen/Presenter.h"

namespace velmora {

// The control's window for hosts without one: a size the host sets, a presenter that shows
// nothing, and no cursor, capture or windows over the screen. Full screen closes at once.
class HeadlessControlView final : public IControlView, public screen::IPresenter {
public:
    explicit HeadlessControlView(QSize size) : _size(size) {}

    void setClientSize(QSize size) { _size = size; }

    QSize clientSize() const override { return _size; }
    QRect placementRect() const override { return QRect(QPoint(0, 0), _size); }
    screen::IPresenter* presenter() override { return this; }
    void attachScreen(screen::Screen* /*screen*/) override {}
    void setCursor(ControlCursor /*cursor*/) override {}
    void captureMouse() override {}
    void releaseMouse() override {}
    void repaint() override {}
    void setAlpha(std::uint8_t /*alpha*/) override {}
    void showFullScreen(screen::Screen& /*screen*/, screen::Argb /*background*/, bool /*aspectRatio*/,
                        std::function<void()> closed) override {
        closed();
    }
    void closeFullScreen() override {}
    void invalidate(const QRect& /*rect*/) override {}

private:
    QSize _size;
};

// The real services on a headless host's UI loop; message boxes and the quit request go to the
// host's callbacks.
class HeadlessControlServices final : public StandardServices {
public:
    using MessageBoxCallback =
        std::function<void(std::string_view text, std::string_view title, MessageBoxIcon)>;
    using QuitCallback = std::function<void(int)>;

    HeadlessControlServices(platform::IUiLoop& loop, QSize size, MessageBoxCallback messageBox = {},
                            QuitCallback quit = {})
        : _loop(loop), _view(size), _messageBox(std::move(messageBox)), _quit(std::move(quit)) {}

    HeadlessControlView& headlessView() { return _view; }
    // The live decode workers' count, before Init; 0 (the default) one a processor.
    void setLiveDecodeWorkers(int count) { _liveDecodeWorkers = count; }
    int liveDecodeWorkers() override {
        return _liveDecodeWorkers > 0 ? _liveDecodeWorkers : StandardServices::liveDecodeWorkers();
    }

    IControlView& view() override { return _view; }
    platform::IUiLoop& uiLoop() override { return _loop; }
    void showMessageBox(std::string_view text, std::string_view title, MessageBoxIcon icon) override {
        if (_messageBox)
            _messageBox(text, title, icon);
    }
    void requestQuit(int exitCode) override {
        if (_quit)
            _quit(exitCode);
    }
    Owned<IMessageWindow> makeMessageWindow(MessageWindowKind /*kind*/,
                                            const screen::PaintableResources& /*resources*/) override {
        return nullptr;
    }
    Owned<IRemoteSetupDialog> makeRemoteSetupDialog(network::SetupClient* /*client*/,
                                                    screen::Argb /*keyColour*/) override {
        return nullptr;
    }

private:
    platform::IUiLoop& _loop;
    HeadlessControlView _view;
    MessageBoxCallback _messageBox;
    QuitCallback _quit;
    int _liveDecodeWorkers = 0;
};

}  // namespace velmora
