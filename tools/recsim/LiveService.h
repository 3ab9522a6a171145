#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/Packet.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveFrames.h"
#include "tools/recsim/LiveState.h"
#include "tools/recsim/Scenario.h"
#include "tools/recsim/Service.h"

// The live port's service (docs/recorder-simulator.md, "Live service"): the records a recorder
// sends after the login, the answers to the client's live records, and the streamer thread that
// paces video, audio and the periodic switches.
namespace recsim {

// What a live connection is given by the simulator. The state, stream and options outlive
// every connection; scenario answers the recorder's current switches from any thread.
struct LiveContext {
    int recorder = 0;
    LiveRecorderState* state = nullptr;
    std::shared_ptr<const H264Stream> stream;  // null: no video
    // A stream per camera, in camera order, taking the place of stream; empty: none.
    std::vector<std::shared_ptr<const H264Stream>> cameraStreams;
    const LiveOptions* options = nullptr;
    std::function<Scenario()> scenario;
};

// Cameras with an even index (0, 2, ...) have PTZ.
bool cameraHasPtz(int camera, int cameras);
// The number of audio channels: min(cameras, 4).
int audioChannels(int cameras);

// The thread of one live connection that sends what is not an answer: video frames of the
// cameras in the video mask, audio frames of the channels in the audio mask, and the records of
// the periodic switches. It owns its camera runs (position in the stream, next id, title,
// status). Masks come from the connection's thread. Its sends block while the client's socket
// is full; frames are never dropped, and a camera that fell more than a second behind its pace
// starts its pace again from now.
class LiveStreamer {
public:
    // The link must stay valid until stop() has returned.
    LiveStreamer(const LiveContext& context, IServiceLink& link);
    ~LiveStreamer();
    LiveStreamer(const LiveStreamer&) = delete;
    LiveStreamer& operator=(const LiveStreamer&) = delete;

    void start();
    // Ends and joins the thread; a send that waits for the socket gives up once the connection
    // is closing, so the caller marks it closing first.
    void stop();
    void setVideoMask(std::uint32_t mask);
    void setAudioMask(std::uint32_t mask);

private:
    using Clock = std::chrono::steady_clock;

    struct CameraRun {
        bool on = false;
        bool started = false;
        std::size_t position = 0;
        std::int64_t nextId = 1;
        // The group of the last frame sent and that frame's index in it: a key frame starts
        // group + 1 at index 0. Frames before the run's first key frame are group 0 from 1.
        std::uint32_t group = 0;
        std::uint16_t indexInGroup = 0;
        Clock::time_point anchor;
        std::int64_t sentSinceAnchor = 0;
        std::string title;
        std::int8_t status = 1;
    };
    struct AudioRun {
        bool on = false;
        std::int64_t nextId = 1;
        Clock::time_point anchor;
        std::int64_t sentSinceAnchor = 0;
    };
    struct Timer {
        std::optional<Clock::time_point> due;
        int fired = 0;
    };
    struct Applied {
        bool overlong = false;
        bool badExtension = false;
        bool kind2 = false;
        bool bigKey = false;
        bool maxFrame = false;
    };

    void run();
    void refreshScenario();
    void applyMasks(Clock::time_point now);
    void runTimer(Timer& timer, const std::optional<double>& every, Clock::time_point now,
                  Clock::time_point& wake, void (LiveStreamer::*fire)(int));
    void fireMotion(int count);
    void fireTitle(int count);
    void fireStatus(int count);
    void sendAudio(Clock::time_point now, Clock::time_point& wake);
    // Answers true when it sent a frame without pacing (the loop then does not wait).
    bool sendVideo(Clock::time_point now, Clock::time_point& wake);
    void sendFrame(int camera);
    // The camera's own stream when the context has one per camera, else the common stream.
    const H264Stream& streamOf(int camera) const;
    Clock::time_point due(Clock::time_point anchor, std::int64_t sent, Clock::duration period) const;
    std::time_t wallClock() const;

    LiveContext _context;
    IServiceLink& _link;
    const int _cameras;
    Clock::duration _videoPeriod{};

    std::mutex _mutex;  // guards the wake-up condition only
    std::condition_variable _wake;
    bool _changed = false;
    std::atomic<bool> _stop{false};
    std::atomic<std::uint32_t> _videoMask{0};
    std::atomic<std::uint32_t> _audioMask{0};
    std::thread _thread;

    // The thread's own.
    Scenario _scenario;
    std::uint64_t _scenarioSeen = ~std::uint64_t{0};
    std::uint32_t _videoApplied = 0;
    std::uint32_t _audioApplied = 0;
    std::vector<CameraRun> _runs;
    std::vector<AudioRun> _audio;
    Timer _motion;
    Timer _titles;
    Timer _statuses;
    Applied _applied;
    std::size_t _nextCamera = 0;  // round robin of the unpaced mode
    FrameWriter _writer;
    network::Packet _packet;
};

// The live service of one connection.
class LiveService final : public IService {
public:
    explicit LiveService(LiveContext context);
    ~LiveService() override;

    void loggedIn(IServiceLink& link) override;
    bool handle(IServiceLink& link, network::Packet& packet) override;
    void closing() override;

private:
    void sendPresetList(IServiceLink& link, int camera, const Scenario& scenario, std::string_view why);
    void handlePtz(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    void handleAlarm(IServiceLink& link, network::Packet& packet);
    void handleVoice(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    void arrived(std::uint16_t type, int subtype, std::chrono::steady_clock::time_point at) const;

    LiveContext _context;
    std::unique_ptr<LiveStreamer> _streamer;
    network::Packet _out;
};

}  // namespace recsim
