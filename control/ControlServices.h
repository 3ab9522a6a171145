#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "screen/DrawingContext.h"
#include "screen/PaintableResources.h"

namespace platform {
class IUiLoop;
}
namespace screen {
class IPresenter;
class Screen;
}  // namespace screen
namespace codec {
class AudioGrabber;
class AudioPlayer;
class CodecAdapter;
class CodecInfo;
class IAudioGrabListener;
}  // namespace codec
namespace netkit {
class BlockingQueue;
}
namespace network {
class Dispatcher;
class ILiveListener;
class IPlaybackListener;
class LiveClient;
class PlaybackClient;
class RemotePlaybackClient;
class SelectDispatcher;
class SetupClient;
struct TitleInfo;
}  // namespace network

namespace velmora {

class BackupAgent;
class OndrelBackupAgent;

// An object the control owns, freed by the deleter of the factory that made it, so that a test
// sees the order in which the control lets its objects go.
template <class T>
using Owned = std::unique_ptr<T, std::function<void(T*)>>;

template <class T>
Owned<T> own(std::unique_ptr<T> object) {
    return Owned<T>(object.release(), [](T* held) { delete held; });
}

enum class ControlCursor { Arrow, No, Drag };
enum class MessageBoxIcon { Warning, Error };
enum class MessageWindowKind { MessageBar, LoadingSign, PlaybackSign, SignBoard };

// One of the windows drawn over the screen. The control calls only what the kind serves: text
// and delay for the message bar and the sign board, text for the loading sign, speed and delay
// for the playback sign.
class IMessageWindow {
public:
    virtual ~IMessageWindow() = default;
    virtual void show(std::string_view text, std::uint32_t autoHideDelayMs) = 0;
    virtual void showSpeed(int speed, std::uint32_t autoHideDelayMs) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Centres the window on a rectangle of the view.
    virtual void centerInRect(const QRect& rect) = 0;
};

// The remote setup screen over the view.
class IRemoteSetupDialog {
public:
    // The most encoded bytes of one piece the dialog decodes; larger pieces are refused.
    static constexpr std::size_t largestPiece = 16u * 1024 * 1024;

    virtual ~IRemoteSetupDialog() = default;
    virtual QSize size() const = 0;
    virtual void moveTo(QPoint topLeft) = 0;
    // The pointer left the control: a button pressed in the dialog is released.
    virtual void mouseLeft() = 0;
    // The recorder's screen size: the canvas made for it and the dialog centred over the view;
    // false, nothing changed, for a size the dialog refuses.
    virtual bool setScreenSize(int width, int height) = 0;
    // Decodes a piece of the recorder's menu (an encoded picture) and draws it at (x, y),
    // clipped to the canvas; false, nothing drawn, for a piece it cannot or will not decode.
    virtual bool drawPiece(std::span<const std::uint8_t> encoded, std::int64_t x, std::int64_t y) = 0;
    virtual bool isVisible() const = 0;
    // Shows the dialog without a flash of unblended content.
    virtual void showBlended() = 0;
    virtual void hide() = 0;
};

// A wait the control started on its UI thread; dropping it cancels a wait that has not yet
// ended.
class IDeadline {
public:
    virtual ~IDeadline() = default;
};

// The control's window as the control sees it: sizes, cursor, capture and repaints. The
// product's is a Qt widget; tests and headless hosts give their own.
class IControlView {
public:
    virtual ~IControlView() = default;
    // The client area's size.
    virtual QSize clientSize() const = 0;
    // The client area in the coordinates the message windows are placed in.
    virtual QRect placementRect() const = 0;
    // What the screen draws for.
    virtual screen::IPresenter* presenter() = 0;
    // The screen whose frame the view shows; null detaches.
    virtual void attachScreen(screen::Screen* screen) = 0;
    virtual void setCursor(ControlCursor cursor) = 0;
    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    // Paints the control again without erasing.
    virtual void repaint() = 0;
    // The global alpha of the layered windows.
    virtual void setAlpha(std::uint8_t alpha) = 0;
    // Shows the screen over the whole monitor and returns at once: full screen is a state of the
    // view, not an event loop of its own, so the host's loop, and its end, go on meanwhile.
    // closed runs once, when the operator closes that window or closeFullScreen takes it down.
    // A call while it shows changes nothing.
    virtual void showFullScreen(screen::Screen& screen, screen::Argb background, bool aspectRatio,
                                std::function<void()> closed) = 0;
    // Takes the full-screen window down, closed running first; nothing when none shows.
    virtual void closeFullScreen() = 0;
};

// What the control makes and where it reports, so that the real objects of a product and the
// fakes of a test go through the same Init. Every factory may answer null: the control then
// leaves that slot empty and its users do nothing.
class ControlServices {
public:
    virtual ~ControlServices() = default;

    virtual IControlView& view() = 0;
    virtual platform::IUiLoop& uiLoop() = 0;
    virtual void showMessageBox(std::string_view text, std::string_view title, MessageBoxIcon icon) = 0;
    virtual void requestQuit(int exitCode) = 0;

    // The family, or the generic sans-serif family when the system lacks it.
    virtual QFont makeFont(const QString& family, int pixelSize, bool bold) = 0;
    // Throws screen::DirectDrawException or screen::GdiException as the screen does.
    virtual Owned<screen::Screen> makeScreen(screen::IPresenter* presenter, QSize size,
                                             const screen::PaintableResources& resources, int cameraCount,
                                             int selected, int layout, int mode) = 0;
    virtual Owned<codec::AudioGrabber> makeAudioGrabber(codec::IAudioGrabListener& listener) = 0;
    virtual Owned<codec::AudioPlayer> makeAudioPlayer() = 0;
    virtual Owned<codec::CodecAdapter> makeCodecAdapter() = 0;
    virtual Owned<network::SelectDispatcher> makeDispatcher(int sockets, int servers, const std::string& name,
                                                            int yieldSetting) = 0;
    virtual Owned<netkit::BlockingQueue> makeQueue(std::uint32_t bytes, std::uint32_t maxCount,
                                                   std::uint32_t refillRoom) = 0;
    // The live road's decode workers; 0 decodes and draws on the live media thread.
    virtual int liveDecodeWorkers() { return 0; }
    // The clients come started.
    virtual Owned<network::LiveClient> makeLiveClient(network::Dispatcher& dispatcher,
                                                      platform::IUiLoop& window, netkit::BlockingQueue& queue,
                                                      std::size_t blockSize,
                                                      network::ILiveListener& listener) = 0;
    virtual Owned<network::PlaybackClient> makeLocalPlaybackClient(network::IPlaybackListener& listener,
                                                                   platform::IUiLoop& window) = 0;
    virtual Owned<network::RemotePlaybackClient> makeRemotePlaybackClient(
        network::Dispatcher& dispatcher, network::IPlaybackListener& listener, platform::IUiLoop& window) = 0;
    virtual Owned<network::SetupClient> makeSetupClient(platform::IUiLoop& window,
                                                        network::Dispatcher& dispatcher) = 0;
    virtual Owned<OndrelBackupAgent> makeOndrelAgent() = 0;
    virtual Owned<BackupAgent> makeMp4Agent() = 0;
    virtual Owned<IMessageWindow> makeMessageWindow(MessageWindowKind kind,
                                                    const screen::PaintableResources& resources) = 0;
    virtual Owned<IRemoteSetupDialog> makeRemoteSetupDialog(network::SetupClient* client,
                                                            screen::Argb keyColour) = 0;
    // Starts and stops the microphone capture of two-way voice; the grabber's thread unless a
    // test delivers chunks of its own.
    virtual bool startCapture(codec::AudioGrabber& grabber, int format, const codec::CodecInfo& codecInfo,
                              std::uint32_t rate, std::uint32_t samplesPerChunk);
    virtual void stopCapture(codec::AudioGrabber& grabber);
    // Lets the user edit a recorder's camera titles in the language's texts; true, with the
    // titles changed, when the user confirmed. Hosts without windows answer false.
    virtual bool editTitles(network::TitleInfo& /*titles*/, std::uint32_t /*languageId*/) { return false; }
    // Runs passed once on the UI thread when delayMs have gone by, unless the answer is dropped
    // first; passed must not drop it. Null where the host keeps no time: whatever waits for
    // the deadline then waits for its event alone.
    virtual Owned<IDeadline> startDeadline(std::uint32_t /*delayMs*/, std::function<void()> /*passed*/) {
        return nullptr;
    }
};

// The real objects of the parts that need no widgets: screen, audio, codecs, network and
// backup agents. The window side (view, loop, boxes, windows) is the subclass's.
class StandardServices : public ControlServices {
public:
    QFont makeFont(const QString& family, int pixelSize, bool bold) override;
    Owned<screen::Screen> makeScreen(screen::IPresenter* presenter, QSize size,
                                     const screen::PaintableResources& resources, int cameraCount,
                                     int selected, int layout, int mode) override;
    Owned<codec::AudioGrabber> makeAudioGrabber(codec::IAudioGrabListener& listener) override;
    Owned<codec::AudioPlayer> makeAudioPlayer() override;
    Owned<codec::CodecAdapter> makeCodecAdapter() override;
    Owned<network::SelectDispatcher> makeDispatcher(int sockets, int servers, const std::string& name,
                                                    int yieldSetting) override;
    Owned<netkit::BlockingQueue> makeQueue(std::uint32_t bytes, std::uint32_t maxCount,
                                           std::uint32_t refillRoom) override;
    // One per processor beyond the UI thread and the live reactor, at least one.
    int liveDecodeWorkers() override;
    Owned<network::LiveClient> makeLiveClient(network::Dispatcher& dispatcher, platform::IUiLoop& window,
                                              netkit::BlockingQueue& queue, std::size_t blockSize,
                                              network::ILiveListener& listener) override;
    Owned<network::PlaybackClient> makeLocalPlaybackClient(network::IPlaybackListener& listener,
                                                           platform::IUiLoop& window) override;
    Owned<network::RemotePlaybackClient> makeRemotePlaybackClient(network::Dispatcher& dispatcher,
                                                                  network::IPlaybackListener& listener,
                                                                  platform::IUiLoop& window) override;
    Owned<network::SetupClient> makeSetupClient(platform::IUiLoop& window,
                                                network::Dispatcher& dispatcher) override;
    Owned<OndrelBackupAgent> makeOndrelAgent() override;
    Owned<BackupAgent> makeMp4Agent() override;
};

}  // namespace velmora
