/*
 * Lets a test drive a VelmoraCtrl without a real window and read back what the control asked for.
 * FakeServices builds on the standard services: a factory writes a line to the log, then hands out
 * the real object, one made by the test, or null, and objects passed through logged also record
 * their end. Calls on the control's window land in FakeView, calls on its message windows in
 * windowLog. Hooks left empty fall back to a default, so a test sets just those it needs, in the
 * callback that ControlUnderTest runs before the control exists.
 */
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "control/ControlServices.h"
#include "control/VelmoraCtrl.h"
#include "platform/HeadlessUiLoop.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace velmora::testing {

// The initialiser registers the environment during static initialisation, before the tests run,
// and googletest takes ownership of it. Being inline, the variable is one object however many
// sources of a test program include this header, so the Qt application is set up once.
inline ::testing::Environment* const controlTestEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment<QGuiApplication>(testsupport::Sound::NullDevice));

// A view that records what the control asks of its window.
class FakeView final : public IControlView, public screen::IPresenter {
public:
    QSize size{640, 480};
    std::vector<ControlCursor> cursors;
    int captures = 0;
    int releases = 0;
    int repaints = 0;
    std::vector<int> alphas;
    screen::Screen* attached = nullptr;
    int fullScreenRuns = 0;
    // Null in a view that stands alone. FakeServices points it at its own log, so alpha changes
    // appear in order among the factory calls and frees.
    std::vector<std::string>* log = nullptr;

    QSize clientSize() const override { return size; }
    QRect placementRect() const override { return QRect(QPoint(0, 0), size); }
    // The view is its own presenter, so the pointer lives exactly as long as the view.
    screen::IPresenter* presenter() override { return this; }
    void attachScreen(screen::Screen* screen) override { attached = screen; }
    void setCursor(ControlCursor cursor) override { cursors.push_back(cursor); }
    void captureMouse() override { ++captures; }
    void releaseMouse() override { ++releases; }
    void repaint() override { ++repaints; }
    void setAlpha(std::uint8_t alpha) override {
        alphas.push_back(alpha);
        if (log != nullptr)
            log->push_back("setAlpha " + std::to_string(alpha));
    }
    void showFullScreen(screen::Screen& /*screen*/, screen::Argb /*background*/, bool /*aspectRatio*/,
                        std::function<void()> closed) override {
        // Calls closed before returning, so a full screen run is already over when the control
        // gets control back. That is why closeFullScreen has nothing to do; fullScreenRuns is what
        // remains to check.
        ++fullScreenRuns;
        closed();
    }
    void closeFullScreen() override {}
    void invalidate(const QRect& /*rect*/) override {}
};

// A message window that records its calls.
class FakeMessageWindow final : public IMessageWindow {
public:
    // Keeps a reference, so the log must outlive the window. In FakeServices that is windowLog,
    // which also keeps the entries after the window is gone.
    explicit FakeMessageWindow(std::vector<std::string>& log) : _log(log) {}
    void show(std::string_view text, std::uint32_t delay) override {
        // The text goes in unquoted before the delay: show("Wait", 500) logs "show Wait 500".
        _log.push_back("show " + std::string(text) + " " + std::to_string(delay));
        _visible = true;
    }
    void showSpeed(int speed, std::uint32_t delay) override {
        _log.push_back("speed " + std::to_string(speed) + " " + std::to_string(delay));
        _visible = true;
    }
    void hide() override {
        _log.push_back("hide");
        _visible = false;
    }
    bool isVisible() const override { return _visible; }
    void centerInRect(const QRect& /*rect*/) override {}

private:
    std::vector<std::string>& _log;
    bool _visible = false;
};

// The real services where a test needs them, each factory call and each free written to a log.
// Clients come only when realClients is set (they start threads); a screen failure can be
// scripted per mode.
class FakeServices final : public StandardServices {
public:
    // Makings and frees go to log, while what message windows are told to do goes to windowLog. A
    // test can therefore compare either list whole without entries of the other kind in between.
    std::vector<std::string> log;
    std::vector<std::string> windowLog;
    FakeView fakeView;
    platform::HeadlessUiLoop loop;
    // A loop of the test's, for tests in which the services go before a thread that posts.
    platform::HeadlessUiLoop* outerLoop = nullptr;
    // While false, the live, remote playback and setup factories still log the call but return
    // null, so the control runs without those clients. The local playback client follows the same
    // rule unless localPlaybackFactory is set.
    bool realClients = false;
    // When set, sees each dispatcher before its clients start it (to stand a poll in, say).
    std::function<void(network::SelectDispatcher&, const std::string& name)> configureDispatcher;
    // The live road's decode workers; 0, the tests' default, decodes on the media thread, so a
    // picture handed to the road is drawn when the call returns.
    int liveWorkers = 0;
    // Per mode: 0 no failure, 1 an acceleration failure, 2 a display failure.
    int screenFailure[3] = {0, 0, 0};
    // One entry for each box, as kind, title and text joined by bars, for example
    // "error|Title|Text". Nothing is shown, so no test waits for a user.
    std::vector<std::string> messageBoxes;
    std::vector<int> quits;

    // The view now points into this object, so the services must stay at one address.
    // ControlUnderTest keeps them on the heap and moves just the owning pointer.
    FakeServices() { fakeView.log = &log; }

    IControlView& view() override { return fakeView; }
    // The choice is made on each call, so set outerLoop before the control is built; otherwise the
    // control could hold one loop while later calls return the other.
    platform::IUiLoop& uiLoop() override { return outerLoop != nullptr ? *outerLoop : loop; }
    void showMessageBox(std::string_view text, std::string_view title, MessageBoxIcon icon) override {
        messageBoxes.push_back(std::string(icon == MessageBoxIcon::Warning ? "warning|" : "error|") +
                               std::string(title) + "|" + std::string(text));
    }
    void requestQuit(int exitCode) override { quits.push_back(exitCode); }

    QFont makeFont(const QString& family, int pixelSize, bool bold) override {
        log.push_back("makeFont " + family.toStdString() + " " + std::to_string(pixelSize) +
                      (bold ? " bold" : ""));
        return StandardServices::makeFont(family, pixelSize, bold);
    }
    Owned<screen::Screen> makeScreen(screen::IPresenter* presenter, QSize size,
                                     const screen::PaintableResources& resources, int cameraCount,
                                     int selected, int layout, int mode) override {
        // Logged before any scripted failure, so an attempt that throws is still seen. A 640x480
        // screen with 4 cameras, selection 0, layout 2 and mode 1 gives "makeScreen 640x480 4 0 2
        // 1".
        log.push_back("makeScreen " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                      " " + std::to_string(cameraCount) + " " + std::to_string(selected) + " " +
                      std::to_string(layout) + " " + std::to_string(mode));
        // The range check guards the index: a mode outside 0 to 2 never fails by script. With
        // screenFailure[0] = 1 and the rest 0, mode 0 throws the acceleration failure and mode 1
        // yields a real screen, so a fallback from one mode to the next can be followed in the
        // log.
        const int failure = mode >= 0 && mode <= 2 ? screenFailure[mode] : 0;
        if (failure == 1)
            throw screen::DirectDrawException(1, "no acceleration");
        if (failure == 2)
            throw screen::GdiException(2);
        return logged(
            StandardServices::makeScreen(presenter, size, resources, cameraCount, selected, layout, mode),
            "screen");
    }
    Owned<codec::AudioGrabber> makeAudioGrabber(codec::IAudioGrabListener& listener) override {
        log.push_back("makeAudioGrabber");
        return logged(StandardServices::makeAudioGrabber(listener), "audioGrabber");
    }
    Owned<codec::AudioPlayer> makeAudioPlayer() override {
        log.push_back("makeAudioPlayer");
        return logged(StandardServices::makeAudioPlayer(), "audioPlayer");
    }
    int liveDecodeWorkers() override { return liveWorkers; }
    Owned<codec::CodecAdapter> makeCodecAdapter() override {
        // Adapters are counted, not logged, so their number does not disturb a test that compares
        // the whole log. The count rises for made and substituted adapters alike.
        ++codecAdapters;
        if (adapterFactory)
            return own(adapterFactory());
        return StandardServices::makeCodecAdapter();
    }
    // When set, makes the local playback client (a test's fake) whatever realClients says.
    std::function<Owned<network::PlaybackClient>(network::IPlaybackListener&, platform::IUiLoop&)>
        localPlaybackFactory;
    // When set, makes the tiles' codec adapters (a test's decoders).
    std::function<std::unique_ptr<codec::CodecAdapter>()> adapterFactory;
    // When set, voice capture starts and stops through these instead of the microphone.
    std::function<bool(int format, const codec::CodecInfo& codecInfo, std::uint32_t rate,
                       std::uint32_t samplesPerChunk)>
        captureStart;
    std::function<void()> captureStop;
    bool startCapture(codec::AudioGrabber& grabber, int format, const codec::CodecInfo& codecInfo,
                      std::uint32_t rate, std::uint32_t samplesPerChunk) override {
        // The hook replaces the real start and its answer is returned as it is, so a test can
        // script a failed start by returning false.
        if (captureStart)
            return captureStart(format, codecInfo, rate, samplesPerChunk);
        return StandardServices::startCapture(grabber, format, codecInfo, rate, samplesPerChunk);
    }
    void stopCapture(codec::AudioGrabber& grabber) override {
        // Unlike the start hook, this one does not replace the real call: the hook runs first,
        // then the standard stop runs on the grabber too.
        if (captureStop)
            captureStop();
        StandardServices::stopCapture(grabber);
    }
    Owned<network::SelectDispatcher> makeDispatcher(int sockets, int servers, const std::string& name,
                                                    int yieldSetting) override {
        log.push_back("makeDispatcher " + std::to_string(sockets) + " " + std::to_string(servers) + " " +
                      name + " " + std::to_string(yieldSetting));
        auto made = StandardServices::makeDispatcher(sockets, servers, name, yieldSetting);
        // The hook gets the dispatcher by reference before it is returned, while nothing else
        // holds it. A null result is passed on without calling the hook.
        if (configureDispatcher && made)
            configureDispatcher(*made, name);
        // The dispatcher's own name is its label, so its end reads "free " and that name, and
        // several dispatchers can be told apart.
        return logged(std::move(made), name);
    }
    Owned<netkit::BlockingQueue> makeQueue(std::uint32_t bytes, std::uint32_t maxCount,
                                           std::uint32_t refillRoom) override {
        log.push_back("makeQueue " + std::to_string(bytes) + " " + std::to_string(maxCount));
        return logged(StandardServices::makeQueue(bytes, maxCount, refillRoom), "liveQueue");
    }
    Owned<network::LiveClient> makeLiveClient(network::Dispatcher& dispatcher, platform::IUiLoop& window,
                                              netkit::BlockingQueue& queue, std::size_t blockSize,
                                              network::ILiveListener& listener) override {
        // Compares addresses: " window" means the control passed the very loop that uiLoop()
        // returns, " ?" that it passed some other one.
        log.push_back("makeLiveClient " + std::to_string(blockSize) +
                      (&window == &uiLoop() ? " window" : " ?"));
        if (!realClients)
            return nullptr;
        return logged(StandardServices::makeLiveClient(dispatcher, window, queue, blockSize, listener),
                      "liveClient");
    }
    Owned<network::PlaybackClient> makeLocalPlaybackClient(network::IPlaybackListener& listener,
                                                           platform::IUiLoop& window) override {
        log.push_back("makeLocalPlaybackClient");
        // Asked before realClients, so a test can have a playback client with no other clients.
        // What the hook returns does not go through logged, so its end leaves no "free" line
        // unless the test adds one.
        if (localPlaybackFactory)
            return localPlaybackFactory(listener, window);
        if (!realClients)
            return nullptr;
        return logged(StandardServices::makeLocalPlaybackClient(listener, window), "localPlaybackClient");
    }
    Owned<network::RemotePlaybackClient> makeRemotePlaybackClient(network::Dispatcher& dispatcher,
                                                                  network::IPlaybackListener& listener,
                                                                  platform::IUiLoop& window) override {
        log.push_back("makeRemotePlaybackClient");
        if (!realClients)
            return nullptr;
        return logged(StandardServices::makeRemotePlaybackClient(dispatcher, listener, window),
                      "remotePlaybackClient");
    }
    Owned<network::SetupClient> makeSetupClient(platform::IUiLoop& window,
                                                network::Dispatcher& dispatcher) override {
        log.push_back("makeSetupClient");
        if (!realClients)
            return nullptr;
        return logged(StandardServices::makeSetupClient(window, dispatcher), "setupClient");
    }
    Owned<OndrelBackupAgent> makeOndrelAgent() override {
        log.push_back("makeOndrelAgent");
        return logged(StandardServices::makeOndrelAgent(), "ondrelAgent");
    }
    Owned<BackupAgent> makeMp4Agent() override {
        log.push_back("makeMp4Agent");
        // Neither branch goes through logged: the making of an MP4 agent appears in the log but
        // its end does not, in contrast to the Ondrel agent above.
        return mp4AgentFactory ? mp4AgentFactory() : StandardServices::makeMp4Agent();
    }
    // When set, makes the MP4 agent (one with a smaller file limit).
    std::function<Owned<BackupAgent>()> mp4AgentFactory;
    Owned<IMessageWindow> makeMessageWindow(MessageWindowKind kind,
                                            const screen::PaintableResources& resources) override {
        // Indexed by the numeric value of the kind, so the order here must follow
        // MessageWindowKind. A kind added there needs a name here too, or the read below runs past
        // the array.
        static constexpr const char* kNames[] = {"messageBar", "loadingSign", "playbackSign", "signBoard"};
        const char* name = kNames[static_cast<int>(kind)];
        // Logs the size and weight of font 3, which shows whether the resources were ready when
        // the window was made. A missing font is written as 0 with no " bold".
        const QFont* font = resources.font(3);
        log.push_back(std::string("makeMessageWindow ") + name + " " +
                      std::to_string(font != nullptr ? font->pixelSize() : 0) +
                      (font != nullptr && font->bold() ? " bold" : ""));
        return logged(own(std::unique_ptr<IMessageWindow>(std::make_unique<FakeMessageWindow>(windowLog))),
                      name);
    }
    Owned<IRemoteSetupDialog> makeRemoteSetupDialog(network::SetupClient* client,
                                                    screen::Argb keyColour) override {
        // Eight hex digits and the terminator take 9 of the 16 bytes. The zero padding keeps the
        // width fixed, so 0xFF00FF is logged as "00FF00FF".
        char key[16];
        std::snprintf(key, sizeof key, "%08X", keyColour);
        log.push_back(std::string("makeRemoteSetupDialog ") + (client != nullptr ? "client " : "none ") +
                      key);
        // Without a factory the control gets null, as if no dialog could be made; the log line is
        // written in both cases.
        return setupDialogFactory ? own(setupDialogFactory()) : nullptr;
    }
    // When set, makes the remote setup dialog (a test's fake).
    std::function<std::unique_ptr<IRemoteSetupDialog>()> setupDialogFactory;
    // When set, stands for the user of the titles dialog; without it the titles are cancelled.
    std::function<bool(network::TitleInfo&)> titlesEditor;
    bool editTitles(network::TitleInfo& titles, std::uint32_t /*languageId*/) override {
        // An empty function counts as false and is not called. A set one may change the titles in
        // place, and its answer decides whether they count as accepted.
        return titlesEditor && titlesEditor(titles);
    }

    // The deadlines the control started, in order; a test lets one pass by calling pass().
    struct StartedDeadline {
        std::uint32_t delayMs = 0;
        std::function<void()> passed;
        // Shared with the handle the control holds. The record here stays in the list after the
        // control drops that handle, so the flag must outlive both sides.
        std::shared_ptr<bool> pending;
        // Runs the control's callback when the control has not dropped the deadline: true then.
        bool pass() {
            if (!*pending)
                return false;
            *pending = false;
            // The flag is already cleared at this point, so a deadline passes at most once: a
            // second pass() returns false, even when called from inside the callback.
            passed();
            return true;
        }
    };
    // Entries are added and never removed, so an index stays valid for the test, and a dropped
    // deadline can still be checked for its delay.
    std::vector<StartedDeadline> deadlines;
    // No timer runs here. Time passes for the control when the test calls pass() on the entry,
    // which makes timeouts independent of the machine's speed.
    Owned<IDeadline> startDeadline(std::uint32_t delayMs, std::function<void()> passed) override {
        struct Held final : IDeadline {
            std::shared_ptr<bool> pending;
            // Dropping the handle is how the control cancels: the flag goes false and a later
            // pass() does nothing.
            ~Held() override { *pending = false; }
        };
        auto held = std::make_unique<Held>();
        held->pending = std::make_shared<bool>(true);
        // The record takes its copy of the flag's pointer before held is moved into the returned
        // handle; after that move held is empty.
        deadlines.push_back({delayMs, std::move(passed), held->pending});
        return own(std::unique_ptr<IDeadline>(std::move(held)));
    }

    int codecAdapters = 0;

private:
    // Wraps the object's deleter in one that first logs "free " and the name, then calls the
    // original, so the object still ends the way its maker meant. A null object comes back
    // unchanged and leaves no line. The wrapper captures this and writes to log, so the services
    // must outlive each object made here.
    template <class T>
    Owned<T> logged(Owned<T> object, std::string name) {
        if (!object)
            return object;
        // Copied before release(), since the new owner needs it and the old one is left empty.
        auto deleter = object.get_deleter();
        return Owned<T>(object.release(), [this, name = std::move(name), deleter](T* held) {
            log.push_back("free " + name);
            deleter(held);
        });
    }
};

// A control on fake services, with the services kept in reach.
struct ControlUnderTest {
    // A plain pointer for the test's use; ownership passes to the control below, so don't use it
    // once control is reset.
    FakeServices* services = nullptr;
    std::unique_ptr<VelmoraCtrl> control;

    explicit ControlUnderTest(std::function<void(FakeServices&)> setUp = {}) {
        auto owned = std::make_unique<FakeServices>();
        services = owned.get();
        // Runs before the VelmoraCtrl constructor, so whatever the constructor asks of the
        // services already meets the test's settings. Hooks set later affect later calls only.
        if (setUp)
            setUp(*owned);
        control = std::make_unique<VelmoraCtrl>(std::move(owned));
    }
};

// Runs live and played on two threads released together and waits for both: a control's live
// and playback media threads delivering at once.
inline void runSideBySide(const std::function<void()>& live, const std::function<void()>& played) {
    // A start gate for the two threads: each adds one, then spins until the count is 2. Neither
    // callback can begin before both threads are running, which makes their overlap likely, though
    // not certain.
    std::atomic<int> ready{0};
    const auto together = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
    };
    std::thread liveThread([&] {
        together();
        live();
    });
    std::thread playedThread([&] {
        together();
        played();
    });
    // The threads use ready and the callbacks by reference, so both must be joined before this
    // function returns.
    liveThread.join();
    playedThread.join();
}

}  // namespace velmora::testing
