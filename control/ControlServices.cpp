/*
 * Builds the concrete screen, audio, network and backup objects behind the control's factory
 * interface and hands each out as an Owned pointer that carries its own deleter. The network and
 * playback clients are constructed, started and only then wrapped, so a caller receives them
 * already running and must have the loop, listener and dispatcher they are given ready beforehand.
 * Starting and stopping the microphone sit in the base class, so a host with its own factories
 * still inherits them.
 */
#include "control/ControlServices.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "codec/CodecAdapter.h"
#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "control/LiveDecodeWorkers.h"
#include "control/OndrelBackupAgent.h"
#include "control/mp4/MP4BackupAgent.h"
#include "kit/BlockingQueue.h"
#include "network/protocol/live/LiveClient.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/session/SelectDispatcher.h"
#include "screen/Screen.h"

namespace velmora {

// Works on a grabber made by makeAudioGrabber. The answer is that of the inner grabber's start,
// passed on unchanged, so the caller has to check it.
bool ControlServices::startCapture(codec::AudioGrabber& grabber, int format,
                                   const codec::CodecInfo& codecInfo, std::uint32_t rate,
                                   std::uint32_t samplesPerChunk) {
    return grabber.grabber().start(format, codecInfo, rate, samplesPerChunk);
}

void ControlServices::stopCapture(codec::AudioGrabber& grabber) {
    // The order matters: stop asks the capture to end and join then waits for it. Joining first
    // would wait for a thread that nobody has told to finish.
    grabber.grabber().stop();
    grabber.grabber().join();
}

QFont StandardServices::makeFont(const QString& family, int pixelSize, bool bold) {
    QFont font;
    // The family is looked up only when an application object exists; without one it counts as
    // unknown and the fallback branch is taken.
    const bool known = QGuiApplication::instance() != nullptr && QFontDatabase::hasFamily(family);
    if (known) {
        font.setFamily(family);
    } else {
        // The hint steers Qt's font matching towards a sans-serif face in case the family set next
        // cannot be matched exactly.
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    }
    // Pixels rather than points, so the size does not vary with the display's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

Owned<screen::Screen> StandardServices::makeScreen(screen::IPresenter* presenter, QSize size,
                                                   const screen::PaintableResources& resources,
                                                   int cameraCount, int selected, int layout, int mode) {
    // If the constructor throws, make_unique releases the memory and the exception goes on to the
    // caller; no half-made screen is handed out.
    return own(
        std::make_unique<screen::Screen>(presenter, size, resources, cameraCount, selected, layout, mode));
}

Owned<codec::AudioGrabber> StandardServices::makeAudioGrabber(codec::IAudioGrabListener& listener) {
    return own(std::make_unique<codec::AudioGrabber>(listener));
}

Owned<codec::AudioPlayer> StandardServices::makeAudioPlayer() {
    return own(std::make_unique<codec::AudioPlayer>());
}

Owned<codec::CodecAdapter> StandardServices::makeCodecAdapter() {
    return own(std::make_unique<codec::CodecAdapter>());
}

Owned<network::SelectDispatcher> StandardServices::makeDispatcher(int sockets, int servers,
                                                                  const std::string& name, int yieldSetting) {
    return own(std::make_unique<network::SelectDispatcher>(sockets, servers, name, yieldSetting));
}

Owned<netkit::BlockingQueue> StandardServices::makeQueue(std::uint32_t bytes, std::uint32_t maxCount,
                                                         std::uint32_t refillRoom) {
    return own(std::make_unique<netkit::BlockingQueue>(bytes, maxCount, refillRoom));
}

// Replaces the base class's 0, which would keep decoding on the live media thread.
int StandardServices::liveDecodeWorkers() {
    return LiveDecodeWorkers::defaultCount();
}

Owned<network::LiveClient> StandardServices::makeLiveClient(network::Dispatcher& dispatcher,
                                                            platform::IUiLoop& window,
                                                            netkit::BlockingQueue& queue,
                                                            std::size_t blockSize,
                                                            network::ILiveListener& listener) {
    auto client = std::make_unique<network::LiveClient>(dispatcher);
    // Started while the local unique_ptr still owns the client, so an exception from start frees
    // it.
    client->start(window, queue, blockSize, listener);
    return own(std::move(client));
}

Owned<network::PlaybackClient> StandardServices::makeLocalPlaybackClient(network::IPlaybackListener& listener,
                                                                         platform::IUiLoop& window) {
    auto client = std::make_unique<network::LocalPlaybackClient>();
    client->start(&listener, window);
    // own deduces its type from the argument, so the pointer is converted to the base class first;
    // an Owned<LocalPlaybackClient> would not convert to the return type, because its deleter
    // takes the derived pointer. The object is then deleted through a PlaybackClient pointer,
    // which relies on a virtual destructor there.
    return own(std::unique_ptr<network::PlaybackClient>(std::move(client)));
}

Owned<network::RemotePlaybackClient> StandardServices::makeRemotePlaybackClient(
    network::Dispatcher& dispatcher, network::IPlaybackListener& listener, platform::IUiLoop& window) {
    auto client = std::make_unique<network::RemotePlaybackClient>(dispatcher);
    client->start(&listener, window);
    // No conversion here: the caller gets the remote client under its own type, not as a
    // PlaybackClient.
    return own(std::move(client));
}

Owned<network::SetupClient> StandardServices::makeSetupClient(platform::IUiLoop& window,
                                                              network::Dispatcher& dispatcher) {
    auto client = std::make_unique<network::SetupClient>(window, dispatcher);
    // start takes no arguments because the loop and the dispatcher already went to the
    // constructor.
    client->start();
    return own(std::move(client));
}

Owned<OndrelBackupAgent> StandardServices::makeOndrelAgent() {
    return own(std::make_unique<OndrelBackupAgent>());
}

Owned<BackupAgent> StandardServices::makeMp4Agent() {
    // Converted to BackupAgent before own for the same reason as the local playback client,
    // whereas makeOndrelAgent keeps the concrete type.
    return own(std::unique_ptr<BackupAgent>(std::make_unique<MP4BackupAgent>()));
}

}  // namespace velmora
