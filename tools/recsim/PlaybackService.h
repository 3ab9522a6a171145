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
#include "tools/recsim/LiveWire.h"
#include "tools/recsim/PlaybackOptions.h"
#include "tools/recsim/PlaybackPlan.h"
#include "tools/recsim/PlaybackState.h"
#include "tools/recsim/PlaybackWire.h"
#include "tools/recsim/Scenario.h"
#include "tools/recsim/Service.h"

// The playback port's service (docs/recorder-simulator.md, "Playback service"): calendars, time
// tables, section, event and text-in lists, storages, and the streams that answer play, step and
// jump requests.
namespace recsim {

// What a playback connection is given by the simulator. The state, recordings and options
// outlive every connection; scenario answers the recorder's current switches from any thread.
struct PlaybackContext {
    int recorder = 0;
    PlaybackRecorderState* state = nullptr;
    std::shared_ptr<const Recordings> recordings;
    const PlaybackOptions* options = nullptr;
    std::function<Scenario()> scenario;
};

// What the streams of one connection share, used by one stream at a time (the service starts a
// stream only after the one before it has ended): the last frame sent with positionFrame true,
// where a step goes on, and the once-per-connection faults already applied.
struct PlaybackSession {
    std::optional<StepStart> lastFrame;
    bool overlongApplied = false;
    bool bigKeyApplied = false;
    bool stallApplied = false;
    bool resetApplied = false;
};

// What one stream sends and how.
struct StreamJob {
    std::unique_ptr<PlayItemSource> items;
    // Plays are paced: an item is due (its media time - the first positioned item's) / rate after
    // that item went out; lead-in frames go at once. 0: as fast as the socket takes them.
    double rate = 0;
    // The 519 reason when the items run out: 3 for plays, 4 for steps and jumps (2 replaces it
    // when the items held no frame).
    std::uint32_t endReason = kStopEndOfData;
    PlaybackSwitches switches;  // the recorder's at the request
    int frameBytes = 0;
    int stopDelayMs = 0;  // PlaybackOptions::stopDelayMs
    int streamIndex = 0;  // in the recorder's state
};

// The thread of one stream. It sends the job's items (517 frames, 526 text-in frames) and ends
// with exactly one 519, unless a stall or reset switch or the connection's end stops it first.
// The first of these decides the reason: the items run out (the job's end reason), a pause (1),
// a new stream request (9).
class PlaybackStreamer {
public:
    // The link, state and session must stay valid until the streamer is destroyed.
    PlaybackStreamer(StreamJob job, IServiceLink& link, PlaybackRecorderState& state,
                     PlaybackSession& session);
    ~PlaybackStreamer();
    PlaybackStreamer(const PlaybackStreamer&) = delete;
    PlaybackStreamer& operator=(const PlaybackStreamer&) = delete;

    void start();
    // A pause: when the stream still runs it ends with 519 reason 1 after the frame it is
    // sending, and this answers true; false when it has ended already (nothing more is sent).
    bool pause();
    // Another stream is to begin: a stream that still runs ends with 519 reason 9. Waits for the
    // thread.
    void supersede();
    // The connection ends: the stream stops without a 519. Waits for the thread.
    void abandon();

private:
    using Clock = std::chrono::steady_clock;
    enum class Ending { kItemsDone, kStopped, kLinkGone, kStalled, kReset };

    void run();
    Ending stream(std::int64_t& framesSeen);
    // Waits until due, and while the recorder is silent; false when the stream is to stop.
    bool waitUntil(Clock::time_point due);
    bool waitForLink();
    bool stopping() const { return _stopReason.load() != 0 || _abandoned.load(); }
    bool sendFrame(const PlayItem& item);
    bool sendTextIn(const PlayItem& item);
    void finish(Ending ending, std::int64_t framesSeen);

    StreamJob _job;
    IServiceLink& _link;
    PlaybackRecorderState& _state;
    PlaybackSession& _session;

    std::mutex _mutex;  // guards _running and the reason's last word, and the waits
    std::condition_variable _wake;
    bool _running = false;
    std::atomic<std::uint32_t> _stopReason{0};
    std::atomic<bool> _abandoned{false};
    std::thread _thread;

    // The thread's own.
    network::Packet _packet;
    ExtensionArea _area;
    std::vector<std::uint8_t> _fillerBody;
    // The slice table, the units behind 4-byte start codes and their sizes, of the frame being
    // sent by a slice-table recorder.
    std::vector<std::uint8_t> _table;
    std::vector<std::uint8_t> _units;
    std::vector<std::uint32_t> _sizes;
};

// The playback service of one connection. Requests are served in order on the connection's
// thread; a stream runs on a thread of its own, one at a time.
class PlaybackService final : public IService {
public:
    explicit PlaybackService(PlaybackContext context);
    ~PlaybackService() override;

    bool handle(IServiceLink& link, network::Packet& packet) override;
    void closing() override;

private:
    using Clock = std::chrono::steady_clock;

    // Each serves one request and answers the note of what it did.
    std::string recordingCalendar(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string eventCalendar(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string timeTable(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string sectionList(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string eventList(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string eventListContinue(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string textInList(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string textInListContinue(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string playbackInterval(network::Packet& packet);
    std::string play(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string pause(network::Packet& packet);
    std::string jumpToPosition(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string jumpToNearPosition(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string jumpToMediaId(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string storageList(IServiceLink& link, network::Packet& packet, const Scenario& scenario);
    std::string storageChange(IServiceLink& link, network::Packet& packet, const Scenario& scenario);

    std::string sendEventPage(IServiceLink& link, const PagingWindow::Page& page, const Scenario& scenario);
    std::string sendTextInPage(IServiceLink& link, const PagingWindow::Page& page, const Scenario& scenario);
    // Ends the stream that runs with 519 reason 9, and waits for the last stream's thread.
    void endStream();
    // Ends the stream before it, records and starts a new one; answers the note "stream N".
    std::string startStream(IServiceLink& link, std::uint16_t requestType, std::uint32_t playType,
                            std::uint32_t mask, std::uint32_t direction,
                            std::unique_ptr<PlayItemSource> items, std::uint32_t endReason, double rate,
                            const Scenario& scenario);
    std::string jump(IServiceLink& link, std::uint16_t requestType, std::uint32_t mask,
                     std::optional<MicroTime> time, const Scenario& scenario);
    std::uint32_t extra(const Scenario& scenario, std::uint16_t type) const;
    // Whether a client asks this recorder for its storage list: when the version text of its
    // handshake is 1.2 or later, whatever the product.
    static bool listsStorages(const Scenario& scenario);

    PlaybackContext _context;
    const Storage* _storage;  // the chosen storage (of the immutable recordings)
    MicroTime _intervalFrom;  // the 525 interval; open ends when unset
    MicroTime _intervalTo;
    std::uint32_t _sessionMask = 0;                   // of the last request that carried a mask
    std::vector<const RecordedEvent*> _eventMatches;  // latest first
    PagingWindow _eventWindow;
    std::vector<const TextInItem*> _textInMatches;  // latest first
    PagingWindow _textInWindow;
    PlaybackSession _session;
    std::unique_ptr<PlaybackStreamer> _streamer;  // the last stream, running or ended
    std::string _requestNote;                     // of the request being served, for its stream
    network::Packet _out;
};

}  // namespace recsim
