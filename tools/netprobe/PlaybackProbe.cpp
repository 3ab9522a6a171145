#include "tools/netprobe/PlaybackProbe.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "codec/frame/MediaFrame.h"
#include "codec/frame/TextInFrame.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"

namespace netprobe {

namespace {

using Clock = std::chrono::steady_clock;
using foundation::BitMask32;

std::string text(const foundation::Date& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.getYear(), date.getMonth(), date.getDay());
    return buffer;
}

std::string text(const foundation::DateTime& time) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%s %02d:%02d:%02d", text(time.date()).c_str(), time.getHour(),
                  time.getMinute(), time.getSecond());
    return buffer;
}

std::string text(const network::MediaPosition& position) {
    return std::to_string(position.first) + ":" + std::to_string(position.second) + ":" +
           std::to_string(position.third);
}

const char* storageTypeName(std::uint32_t type) {
    static const char* const names[] = {"record", "read-only", "archive", "unknown"};
    return type < 4 ? names[type] : "unknown";
}

// What the media dispatcher thread delivers: counts, positions, the camera's dump and the stop.
class ProbeListener final : public network::IPlaybackListener {
public:
    ProbeListener(const network::PlaybackClient& client, int camera, std::FILE* dump)
        : _client(client), _camera(camera), _dump(dump) {}

    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override { audio.fetch_add(1); }
    void videoReceived(int, bool positionFrame, int, const codec::MediaFrame& frame) override {
        std::lock_guard lock(_mutex);
        if (_first == Clock::time_point()) {
            _first = Clock::now();
        }
        // The client records a frame's position after this call returns: the first position
        // frame's position is known at the next call.
        if (_sawPositionFrame && !_firstPosition) {
            _firstPosition = _client.lastPosition();
        }
        _sawPositionFrame = _sawPositionFrame || positionFrame;
        _last = Clock::now();
        ++_video;
        if (frame.channel() == _camera) {
            ++_cameraFrames;
            if (_dump != nullptr &&
                std::fwrite(frame.data(), 1, frame.dataSize(), _dump) != frame.dataSize()) {
                dumpFailed.store(true);
            }
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override { texts.fetch_add(1); }
    void playbackStopped(int, int reason) override { stopReason.store(reason); }
    void playStarted(int, int type) override { playType.store(type); }
    void channelMaskChanged(int, BitMask32) override {}

    struct Counts {
        std::uint64_t video = 0;
        std::uint64_t cameraFrames = 0;
        double seconds = 0;
        std::optional<network::MediaPosition> firstPosition;
    };
    // After the stop: every frame has been delivered.
    Counts counts() const {
        std::lock_guard lock(_mutex);
        std::optional<network::MediaPosition> first = _firstPosition;
        if (_sawPositionFrame && !first) {
            first = _client.lastPosition();
        }
        return {_video, _cameraFrames, std::chrono::duration<double>(_last - _first).count(), first};
    }

    std::atomic<int> playType{-1};
    std::atomic<int> stopReason{-1};
    std::atomic<bool> dumpFailed{false};
    std::atomic<std::uint64_t> audio{0};
    std::atomic<std::uint64_t> texts{0};

private:
    const network::PlaybackClient& _client;
    const int _camera;
    std::FILE* const _dump;
    mutable std::mutex _mutex;
    bool _sawPositionFrame = false;
    std::optional<network::MediaPosition> _firstPosition;
    std::uint64_t _video = 0;
    std::uint64_t _cameraFrames = 0;
    Clock::time_point _first;
    Clock::time_point _last;
};

// What the window messages brought, on the probe's own thread.
struct ProbeState final : platform::IUiMessageHandler {
    bool connected = false;
    int disconnectReason = -1;
    std::optional<network::RemoteSystemInfo> systemInfo;
    std::optional<network::RemoteStorageList> storages;
    bool storageChanged = false;
    std::optional<std::set<foundation::Date>> calendar;
    std::optional<std::vector<network::TimeSlice>> timeTable;

    void handleMessage(platform::UiMessage& message) override {
        switch (message.id) {
            case network::kPlaybackConnected:
                connected = true;
                break;
            case network::kPlaybackDisconnected:
                disconnectReason = static_cast<int>(message.lParam);
                break;
            case network::kPlaybackSystemInfo:
                keep(systemInfo, message.payloadAs<network::RemoteSystemInfo>());
                break;
            case network::kPlaybackStorageList:
                keep(storages, message.payloadAs<network::RemoteStorageList>());
                break;
            case network::kPlaybackStorageChanged:
                storageChanged = true;
                break;
            case network::kPlaybackRecordingCalendar:
                keep(calendar, message.payloadAs<std::set<foundation::Date>>());
                break;
            case network::kPlaybackTimeTable:
                keep(timeTable, message.payloadAs<std::vector<network::TimeSlice>>());
                break;
            default:
                break;
        }
    }

    template <class T>
    static void keep(std::optional<T>& field, const T* value) {
        if (value != nullptr) {
            field = *value;
        }
    }
};

class Probe {
public:
    Probe(const PlaybackOptions& options, std::FILE* out, std::FILE* dump)
        : _options(options),
          _out(out),
          _deadline(Clock::now() + std::chrono::seconds(options.seconds)),
          _dispatcher(64, 0, "Playback Dispatcher", 1),
          _client(_dispatcher),
          _listener(_client, options.camera, dump) {
        _window.setHandler(&_state);
        _client.start(&_listener, _window);
    }
    ~Probe() { _client.stop(); }

    int run() {
        const network::SessionTarget& target = _options.target;
        if (_client.open(target.host(), target.port(), target.user(), target.password()) < 0) {
            return fail("cannot open a session");
        }
        if (!until([&] { return _state.connected; }, "the login")) {
            return 1;
        }
        if (_state.systemInfo) {
            std::fprintf(_out, "recorder \"%s\": %d cameras\n", _state.systemInfo->text,
                         _state.systemInfo->cameraCount);
        }
        if (!chooseStorage()) {
            return 1;
        }
        _client.requestRecordingCalendar();
        if (!until([&] { return _state.calendar.has_value(); }, "the recording calendar")) {
            return 1;
        }
        std::fprintf(_out, "calendar:");
        for (const foundation::Date& date : *_state.calendar) {
            std::fprintf(_out, " %s", text(date).c_str());
        }
        std::fprintf(_out, "\n");

        const BitMask32 mask(1U << _options.camera);
        _client.requestTimeTable(_options.interval, mask);
        if (!until([&] { return _state.timeTable.has_value(); }, "the time table")) {
            return 1;
        }
        for (const network::TimeSlice& slice : *_state.timeTable) {
            std::fprintf(_out, "time table: section %u %s - %s mask 0x%x\n", slice.sectionId,
                         text(slice.interval.from()).c_str(), text(slice.interval.to()).c_str(),
                         slice.channelMask.value());
        }
        return play(mask);
    }

private:
    bool chooseStorage() {
        _client.requestStorageList();
        if (!until([&] { return _state.storages.has_value(); }, "the storage list")) {
            return false;
        }
        const std::vector<network::RemoteStorageItem>& items = _state.storages->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::fprintf(_out, "storage %zu \"%s\" %s\n", i, items[i].storageId.c_str(),
                         storageTypeName(items[i].storageType));
        }
        if (items.empty()) {
            fail("the recorder lists no storage");
            return false;
        }
        const std::string chosen = _options.storage.value_or(items.front().storageId);
        _client.changeStorage(chosen);
        if (!until([&] { return _state.storageChanged; }, "the storage change")) {
            return false;
        }
        std::fprintf(_out, "storage \"%s\" chosen\n", chosen.c_str());
        return true;
    }

    static constexpr int kStopStepSent = 4;
    static constexpr int kStopEndOfData = 10;

    int play(BitMask32 mask) {
        network::PlayRequest request;
        request.type = network::PlayRequest::kPlay;
        request.interval = _options.interval;
        request.channelMask = mask;
        request.direction = network::PlayRequest::kForward;
        request.argument = 1;
        request.option = 3;
        _client.machine().requestPlay(request);
        if (!until([&] { return _listener.stopReason.load() >= 0; }, "the end of the play")) {
            return 1;
        }
        if (_listener.playType.load() >= 0) {
            std::fprintf(_out, "playStarted %d\n", _listener.playType.load());
        }
        const ProbeListener::Counts counts = _listener.counts();
        std::fprintf(_out, "frames %llu in %.2f s (%.1f frames/s), audio %llu, text-in %llu\n",
                     static_cast<unsigned long long>(counts.video), counts.seconds,
                     counts.seconds > 0 ? static_cast<double>(counts.video) / counts.seconds : 0.0,
                     static_cast<unsigned long long>(_listener.audio.load()),
                     static_cast<unsigned long long>(_listener.texts.load()));
        std::fprintf(_out, "camera %d frames %llu\n", _options.camera,
                     static_cast<unsigned long long>(counts.cameraFrames));
        if (counts.firstPosition) {
            std::fprintf(_out, "first position %s, last position %s\n", text(*counts.firstPosition).c_str(),
                         text(_client.lastPosition()).c_str());
        }
        const int reason = _listener.stopReason.load();
        std::fprintf(_out, "stop %d\n", reason);
        // A play ends well at the end of its data (10) or, for a step, once its frames are sent (4).
        if (reason != kStopEndOfData && reason != kStopStepSent) {
            std::fprintf(_out, "the play ended with stop reason %d\n", reason);
            return 1;
        }
        if (counts.cameraFrames == 0) {
            std::fprintf(_out, "camera %d delivered no frame\n", _options.camera);
            return 1;
        }
        if (_listener.dumpFailed.load()) {
            std::fprintf(_out, "the dump could not be written\n");
            return 1;
        }
        return 0;
    }

    // Pumps the window until done() or the deadline; a lost session or the deadline is
    // reported and answers false.
    template <class Done>
    bool until(Done&& done, const char* what) {
        while (!done()) {
            if (_state.disconnectReason >= 0) {
                fail(std::string("the session closed with reason ") +
                     std::to_string(_state.disconnectReason) + " while waiting for " + what);
                return false;
            }
            if (Clock::now() >= _deadline) {
                fail(std::string("timed out waiting for ") + what);
                return false;
            }
            _window.pumpOne(std::chrono::milliseconds(20));
        }
        return true;
    }

    int fail(const std::string& message) {
        std::fprintf(_out, "%s:%u: %s\n", _options.target.host(), _options.target.port(), message.c_str());
        return 1;
    }

    const PlaybackOptions& _options;
    std::FILE* const _out;
    const Clock::time_point _deadline;
    platform::HeadlessUiLoop _window;
    ProbeState _state;
    network::SelectDispatcher _dispatcher;
    network::RemotePlaybackClient _client;
    ProbeListener _listener;
};

}  // namespace

int runPlaybackProbe(const PlaybackOptions& options, std::FILE* out) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> dump(nullptr, &std::fclose);
    if (options.dumpPath) {
        dump.reset(std::fopen(options.dumpPath->c_str(), "wb"));
        if (!dump) {
            std::fprintf(out, "cannot write %s\n", options.dumpPath->c_str());
            return 1;
        }
    }
    int status = 0;
    {
        Probe probe(options, out, dump.get());
        status = probe.run();
    }
    if (dump && (std::fflush(dump.get()) != 0 || std::ferror(dump.get()) != 0)) {
        std::fprintf(out, "cannot write %s\n", options.dumpPath->c_str());
        return 1;
    }
    return status;
}

}  // namespace netprobe
