/*
 * Queries a recorder or a local recording through a playback client, prints what it answers and
 * plays an interval while counting frames. runRemote and runLocal each choose a client and wrap it
 * in a Probe, which sends the requests and waits for each answer in turn. Answers come back on two
 * paths: window messages fill ProbeState on the probe's own thread, and media and stops reach
 * ProbeListener on another thread, behind a mutex and atomics. The steps run in a fixed order,
 * from connection through storage to play, and the first that fails ends the run.
 */
#include "tools/netprobe/PlaybackProbe.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "storage/DiskStorage.h"

namespace netprobe {

namespace {

using Clock = std::chrono::steady_clock;
using foundation::BitMask32;

// A four-digit year gives 10 characters and the terminator, which fit the 16 bytes; snprintf would
// cut a longer result short, not overrun the buffer.
std::string text(const foundation::Date& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.getYear(), date.getMonth(), date.getDay());
    return buffer;
}

// Uses the date overload for the first part, so a full text has 10 + 1 + 8 = 19 characters.
std::string text(const foundation::DateTime& time) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%s %02d:%02d:%02d", text(time.date()).c_str(), time.getHour(),
                  time.getMinute(), time.getSecond());
    return buffer;
}

// The three parts joined by colons, for example 3:0:17.
std::string text(const network::MediaPosition& position) {
    return std::to_string(position.first) + ":" + std::to_string(position.second) + ":" +
           std::to_string(position.third);
}

// The type indexes the table directly, so 2 gives "archive"; the range test keeps values from 4 up
// away from the array.
const char* storageTypeName(std::uint32_t type) {
    static const char* const names[] = {"record", "read-only", "archive", "unknown"};
    return type < 4 ? names[type] : "unknown";
}

// What the media dispatcher thread delivers: counts, positions, the camera's dump and the stop.
class ProbeListener final : public network::IPlaybackListener {
public:
    // The client is kept by reference for its lastPosition and must outlive the listener. The dump
    // may be null, which turns writing off; the listener does not close it.
    ProbeListener(const network::PlaybackClient& client, int camera, std::FILE* dump)
        : _client(client), _camera(camera), _dump(dump) {}

    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>& list) override {
        {
            // The list is stored before the counter goes up, so a thread that sees the new count
            // finds the list in place.
            std::lock_guard lock(_mutex);
            _sections = list;
        }
        sectionLists.fetch_add(1);
    }
    void audioReceived(int, const codec::MediaFrame&) override { audio.fetch_add(1); }
    void videoReceived(int, bool positionFrame, int, const codec::MediaFrame& frame) override {
        std::lock_guard lock(_mutex);
        // A default time point stands for "no frame yet", so the clock starts at the first frame
        // and not at the request.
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
        // Frames of other cameras count in the total but are not dumped. The dump is the frames'
        // bytes one after another, with nothing between them.
        if (frame.channel() == _camera) {
            ++_cameraFrames;
            // A short write is remembered and not acted on here: frames go on being counted, and
            // play fails at the end because of the flag.
            if (_dump != nullptr &&
                std::fwrite(frame.data(), 1, frame.dataSize(), _dump) != frame.dataSize()) {
                dumpFailed.store(true);
            }
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override { texts.fetch_add(1); }
    void playbackStopped(int, int reason) override {
        // The reason is stored before the count, because the probe's thread waits on the count and
        // then reads the reason.
        stopReason.store(reason);
        stops.fetch_add(1);
    }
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
        // If the first position frame was also the last frame, no later call picked its position
        // up, so it is fetched from the client here.
        if (_sawPositionFrame && !first) {
            first = _client.lastPosition();
        }
        // The duration spans the first to the last frame. It is 0 for a single frame and for none,
        // so a caller must test it before dividing.
        return {_video, _cameraFrames, std::chrono::duration<double>(_last - _first).count(), first};
    }

    std::vector<std::uint32_t> sections() const {
        std::lock_guard lock(_mutex);
        return _sections;
    }

    // These are read by the probe's thread without the mutex. The -1 in playType and stopReason
    // means that nothing has been reported yet.
    std::atomic<int> playType{-1};
    std::atomic<int> stops{0};
    std::atomic<int> sectionLists{0};
    std::atomic<int> stopReason{-1};
    std::atomic<bool> dumpFailed{false};
    std::atomic<std::uint64_t> audio{0};
    std::atomic<std::uint64_t> texts{0};

private:
    const network::PlaybackClient& _client;
    const int _camera;
    std::FILE* const _dump;
    mutable std::mutex _mutex;
    std::vector<std::uint32_t> _sections;
    bool _sawPositionFrame = false;
    std::optional<network::MediaPosition> _firstPosition;
    std::uint64_t _video = 0;
    std::uint64_t _cameraFrames = 0;
    Clock::time_point _first;
    Clock::time_point _last;
};

// The name of a message the playback clients post.
const char* messageName(std::uint32_t id) {
    switch (id) {
        case network::kPlaybackConnected:
            return "connected";
        case network::kPlaybackDisconnected:
            return "disconnected";
        case network::kPlaybackFin:
            return "fin";
        case network::kPlaybackSystemInfo:
            return "system info";
        case network::kPlaybackRecordingCalendar:
            return "recording calendar";
        case network::kPlaybackTimeTable:
            return "time table";
        case network::kPlaybackEventCalendar:
            return "event calendar";
        case network::kPlaybackEventList:
            return "event list";
        case network::kPlaybackTextInCalendar:
            return "text-in calendar";
        case network::kPlaybackTextInList:
            return "text-in list";
        case network::kPlaybackStorageList:
            return "storage list";
        case network::kPlaybackStorageChanged:
            return "storage changed";
        default:
            return "other";
    }
}

// What the window messages brought, on the probe's own thread.
struct ProbeState final : platform::IUiMessageHandler {
    // Has to be set before printMessages is turned on, since handleMessage then writes to it.
    std::FILE* out = nullptr;
    bool printMessages = false;
    bool connected = false;
    // A value of 0 or more means that the session is lost and makes the waits give up; -1 means
    // that it is not.
    int disconnectReason = -1;
    // An empty optional means that the answer has not come yet, which differs from an answer with
    // nothing in it: a calendar without dates still ends the wait.
    std::optional<network::RemoteSystemInfo> systemInfo;
    std::optional<network::RemoteStorageList> storages;
    bool storageChanged = false;
    std::optional<std::set<foundation::Date>> calendar;
    std::optional<std::set<foundation::Date>> eventCalendar;
    std::optional<std::set<foundation::Date>> textInCalendar;
    std::optional<std::vector<network::TimeSlice>> timeTable;
    std::optional<network::EventList> events;
    std::optional<network::TextInList> textIns;

    void handleMessage(platform::UiMessage& message) override {
        // Message ids are printed relative to kWmUser, and before the switch, so that ids the
        // switch does not handle show up too.
        if (printMessages) {
            std::fprintf(out, "message WM_USER+%u (%s) handle %d\n", message.id - platform::kWmUser,
                         messageName(message.id), static_cast<int>(message.wParam));
        }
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
            case network::kPlaybackEventCalendar:
                keep(eventCalendar, message.payloadAs<std::set<foundation::Date>>());
                break;
            case network::kPlaybackTextInCalendar:
                keep(textInCalendar, message.payloadAs<std::set<foundation::Date>>());
                break;
            case network::kPlaybackTimeTable:
                keep(timeTable, message.payloadAs<std::vector<network::TimeSlice>>());
                break;
            case network::kPlaybackEventList:
                keep(events, message.payloadAs<network::EventList>());
                break;
            case network::kPlaybackTextInList:
                keep(textIns, message.payloadAs<network::TextInList>());
                break;
            default:
                break;
        }
    }

    template <class T>
    static void keep(std::optional<T>& field, const T* value) {
        // A message without the expected payload leaves the field as it was, so a wait on it goes
        // on until the deadline.
        if (value != nullptr) {
            field = *value;
        }
    }
};

// What the probe does with a playback client, whichever way it opens.
struct ProbeSettings {
    std::string label;  // names what was opened in failures
    int camera = 0;
    // The budget for the whole probe, counted from its construction, not for each step.
    int seconds = 120;
    bool printMessages = false;
};

// Drives a started playback client from the probe's thread, pumping the window as the control
// would. The client is stopped before the caller destroys it.
class Probe {
public:
    Probe(const ProbeSettings& settings, std::FILE* out, std::FILE* dump, network::PlaybackClient& client)
        : _settings(settings),
          _out(out),
          _deadline(Clock::now() + std::chrono::seconds(settings.seconds)),
          _client(client),
          _listener(client, settings.camera, dump) {
        // The state and the window handler are set up before the client starts, so that a first
        // message finds them ready.
        _state.out = out;
        _state.printMessages = settings.printMessages;
        _window.setHandler(&_state);
        _client.start(&_listener, _window);
    }
    // Runs before the members are destroyed, so the listener and the window still exist while the
    // client stops. The caller must declare the client before the probe for the client to outlive
    // this call.
    ~Probe() { _client.stop(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // opened: whether the client took the open; then waits for the connection.
    bool connect(bool opened) {
        // The open itself runs in the caller's argument, after the constructor has started the
        // client; its result comes in here so that a refusal is reported like the other failures.
        if (!opened) {
            fail("cannot open a session");
            return false;
        }
        if (!until([&] { return _state.connected; }, "the login")) {
            return false;
        }
        // The system information is a message of its own, so it is waited for separately from the
        // login; the lines below need it.
        if (!until([&] { return _state.systemInfo.has_value(); }, "the system information")) {
            return false;
        }
        std::fprintf(_out, "recorder \"%s\": %d cameras\n", _state.systemInfo->text,
                     _state.systemInfo->cameraCount);
        return true;
    }

    // Prints the storages and selects the named one, or the first listed when none is named. A
    // given name is not looked up in the list but passed to the client as it is.
    bool chooseStorage(const std::optional<std::string>& storage) {
        _client.requestStorageList();
        if (!until([&] { return _state.storages.has_value(); }, "the storage list")) {
            return false;
        }
        const std::vector<network::RemoteStorageItem>& items = _state.storages->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::fprintf(_out, "storage %zu \"%s\" %s\n", i, items[i].storageId.c_str(),
                         storageTypeName(items[i].storageType));
        }
        // Must come before front() is taken below, which is undefined on an empty vector.
        if (items.empty()) {
            fail("the recorder lists no storage");
            return false;
        }
        const std::string chosen = storage.value_or(items.front().storageId);
        _client.changeStorage(chosen);
        if (!until([&] { return _state.storageChanged; }, "the storage change")) {
            return false;
        }
        std::fprintf(_out, "storage \"%s\" chosen\n", chosen.c_str());
        return true;
    }

    // The recording calendar is printed in both modes; all adds the event and text-in calendars.
    // Each is requested after the previous one has been answered, so a failure message names the
    // calendar that did not come.
    bool printCalendars(bool all) {
        _client.requestRecordingCalendar();
        if (!until([&] { return _state.calendar.has_value(); }, "the recording calendar")) {
            return false;
        }
        printDates("calendar", *_state.calendar);
        if (!all) {
            return true;
        }
        _client.requestEventCalendar();
        if (!until([&] { return _state.eventCalendar.has_value(); }, "the event calendar")) {
            return false;
        }
        printDates("event calendar", *_state.eventCalendar);
        _client.requestTextInCalendar();
        if (!until([&] { return _state.textInCalendar.has_value(); }, "the text-in calendar")) {
            return false;
        }
        printDates("text-in calendar", *_state.textInCalendar);
        return true;
    }

    // The answer stays in the state after printing, and a play with a jump takes its section from
    // it, so this has to run before such a play.
    bool printTimeTable(const foundation::Interval& interval, BitMask32 mask) {
        _client.requestTimeTable(interval, mask);
        if (!until([&] { return _state.timeTable.has_value(); }, "the time table")) {
            return false;
        }
        for (const network::TimeSlice& slice : *_state.timeTable) {
            std::fprintf(_out, "time table: section %u %s - %s mask 0x%x\n", slice.sectionId,
                         text(slice.interval.from()).c_str(), text(slice.interval.to()).c_str(),
                         slice.channelMask.value());
        }
        return true;
    }

    // The section list comes back through the listener, at once or later.
    bool printSections(const foundation::Interval& interval, BitMask32 mask) {
        // Waits on the listener's counter and not on the list, because an empty list is a valid
        // answer and prints as "sections:" alone.
        _client.requestSectionList(interval, mask);
        if (!until([&] { return _listener.sectionLists.load() > 0; }, "the section list")) {
            return false;
        }
        std::fprintf(_out, "sections:");
        for (const std::uint32_t section : _listener.sections()) {
            std::fprintf(_out, " %u", section);
        }
        std::fprintf(_out, "\n");
        return true;
    }

    // Asks for a single page of at most kPageSize events; hasPrevious and hasNext are printed but
    // not followed.
    bool printEventPage(const foundation::Interval& interval, BitMask32 mask, std::uint32_t eventMask) {
        network::EventListRequest request;
        request.interval = interval;
        request.channelMask = mask;
        request.eventMask = eventMask;
        request.maxItemCount = kPageSize;
        _client.requestEventList(request);
        if (!until([&] { return _state.events.has_value(); }, "the event list")) {
            return false;
        }
        const network::EventList& page = *_state.events;
        std::fprintf(_out, "event page: %zu events, hasPrevious %d, hasNext %d\n", page.items.size(),
                     page.hasPrevious ? 1 : 0, page.hasNext ? 1 : 0);
        for (const network::EventListItem& item : page.items) {
            std::fprintf(_out, "event type %u id %u mask 0x%x %s item %llu at %s\n", item.type, item.id,
                         item.channelMask.value(), text(item.time).c_str(),
                         static_cast<unsigned long long>(item.itemId), text(item.position).c_str());
        }
        return true;
    }

    // Also a single page. The searched text goes out as a list of one entry.
    bool printTextInPage(const foundation::Interval& interval, const std::string& searched,
                         bool caseSensitive) {
        _client.requestTextInList(interval, {searched}, caseSensitive, kPageSize);
        if (!until([&] { return _state.textIns.has_value(); }, "the text-in list")) {
            return false;
        }
        const network::TextInList& page = *_state.textIns;
        std::fprintf(_out, "text-in page: %zu lines, hasPrevious %d, hasNext %d\n", page.items.size(),
                     page.hasPrevious ? 1 : 0, page.hasNext ? 1 : 0);
        for (const network::TextInListItem& item : page.items) {
            std::fprintf(_out, "text-in %s source %u item %llu \"%s\"\n", text(item.time).c_str(),
                         item.source, static_cast<unsigned long long>(item.mediaId), item.text.data());
        }
        return true;
    }

    // A storage's cursor stands at the end of its recording until a jump places it: the local
    // play first jumps to the interval's start in the time table's first section (its frames,
    // then stop 4) and plays on from there.
    int play(const foundation::Interval& interval, BitMask32 mask, bool jumpFirst) {
        network::PlayRequest request;
        request.type = network::PlayRequest::kPlay;
        request.interval = interval;
        request.channelMask = mask;
        request.direction = network::PlayRequest::kForward;
        request.argument = 1;
        request.option = 3;
        // Stops are counted over the life of the listener, so with a jump the play's own stop is
        // the second one. Waiting for just one would end at once on the jump's stop.
        int stopsExpected = 1;
        if (jumpFirst) {
            network::PlayRequest jump = request;
            jump.type = network::PlayRequest::kJump;
            // Takes the first section of the time table already received, or 0 when the table is
            // missing or empty.
            jump.argument =
                _state.timeTable && !_state.timeTable->empty() ? _state.timeTable->front().sectionId : 0;
            _client.machine().requestPlay(jump);
            // The play is requested after the jump has stopped, since until then the cursor may
            // not be in place.
            if (!until([&] { return _listener.stops.load() >= 1; }, "the jump to the start")) {
                return 1;
            }
            std::fprintf(_out, "jump stop %d\n", _listener.stopReason.load());
            stopsExpected = 2;
        }
        _client.machine().requestPlay(request);
        if (!until([&] { return _listener.stops.load() >= stopsExpected; }, "the end of the play")) {
            return 1;
        }
        if (_listener.playType.load() >= 0) {
            std::fprintf(_out, "playStarted %d\n", _listener.playType.load());
        }
        // Taken after the last expected stop. With a jump the numbers include its frames too,
        // because the listener is not reset in between.
        const ProbeListener::Counts counts = _listener.counts();
        // The rate is printed as 0.0 when the frames span no time, which avoids a division by
        // zero; 500 frames in 20.00 s give 25.0 frames/s.
        std::fprintf(_out, "frames %llu in %.2f s (%.1f frames/s), audio %llu, text-in %llu\n",
                     static_cast<unsigned long long>(counts.video), counts.seconds,
                     counts.seconds > 0 ? static_cast<double>(counts.video) / counts.seconds : 0.0,
                     static_cast<unsigned long long>(_listener.audio.load()),
                     static_cast<unsigned long long>(_listener.texts.load()));
        std::fprintf(_out, "camera %d frames %llu\n", _settings.camera,
                     static_cast<unsigned long long>(counts.cameraFrames));
        if (counts.firstPosition) {
            std::fprintf(_out, "first position %s, last position %s\n", text(*counts.firstPosition).c_str(),
                         text(_client.lastPosition()).c_str());
        }
        // Holds the reason of the latest stop, which after a jump is that of the play. The checks
        // that follow fail in order: a bad reason, no frame of the chosen camera, a failed dump.
        const int reason = _listener.stopReason.load();
        std::fprintf(_out, "stop %d\n", reason);
        // A play ends well at the end of its data (10) or, for a step, once its frames are sent (4).
        if (reason != kStopEndOfData && reason != kStopStepSent) {
            std::fprintf(_out, "the play ended with stop reason %d\n", reason);
            return 1;
        }
        if (counts.cameraFrames == 0) {
            std::fprintf(_out, "camera %d delivered no frame\n", _settings.camera);
            return 1;
        }
        if (_listener.dumpFailed.load()) {
            std::fprintf(_out, "the dump could not be written\n");
            return 1;
        }
        return 0;
    }

    // Prints the message behind the label and answers 1, so that a caller working with exit
    // statuses can return it directly.
    int fail(const std::string& message) {
        std::fprintf(_out, "%s: %s\n", _settings.label.c_str(), message.c_str());
        return 1;
    }

private:
    static constexpr int kStopStepSent = 4;
    static constexpr int kStopEndOfData = 10;
    static constexpr std::uint32_t kPageSize = 10;

    void printDates(const char* what, const std::set<foundation::Date>& dates) {
        std::fprintf(_out, "%s:", what);
        for (const foundation::Date& date : dates) {
            std::fprintf(_out, " %s", text(date).c_str());
        }
        std::fprintf(_out, "\n");
    }

    // Pumps the window until done() or the deadline; a lost session or the deadline is
    // reported and answers false.
    template <class Done>
    bool until(Done&& done, const char* what) {
        // The condition is tested first, so an answer that has arrived counts even if the session
        // closed or the deadline passed meanwhile. Pumping is what delivers messages to the state,
        // and the condition is tested again after each round, which also picks up changes made by
        // the listener's thread.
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

    // A reference: the settings must live as long as the probe, which the run functions ensure by
    // declaring them first.
    const ProbeSettings& _settings;
    std::FILE* const _out;
    // Fixed at construction and shared by all waits, so time spent on the calendars is no longer
    // available to the play.
    const Clock::time_point _deadline;
    platform::HeadlessUiLoop _window;
    ProbeState _state;
    network::PlaybackClient& _client;
    ProbeListener _listener;
};

// The dump file of an options' path, or nullptr; false when it cannot be made.
using DumpFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
// With no path the dump stays null and the result is true. The file is opened before the session,
// so an unwritable path fails without contacting a recorder or opening a storage.
bool openDump(const std::optional<std::string>& path, DumpFile& dump, std::FILE* out) {
    if (path) {
        dump.reset(std::fopen(path->c_str(), "wb"));
        if (!dump) {
            std::fprintf(out, "cannot write %s\n", path->c_str());
            return false;
        }
    }
    return true;
}
bool closeDump(const std::optional<std::string>& path, DumpFile& dump, std::FILE* out) {
    // Flushing here brings out write errors still hidden in the buffer; the deleter's fclose comes
    // later and its result is lost. The path may be dereferenced because the dump is non-null only
    // when a path was given.
    if (dump && (std::fflush(dump.get()) != 0 || std::ferror(dump.get()) != 0)) {
        std::fprintf(out, "cannot write %s\n", path->c_str());
        return false;
    }
    return true;
}

// The settings, dispatcher and client are declared before the probe, so they are destroyed after
// it, once its destructor has stopped the client.
int runRemote(const PlaybackOptions& options, std::FILE* out, std::FILE* dump) {
    ProbeSettings settings;
    settings.label = std::string(options.target.host()) + ":" + std::to_string(options.target.port());
    settings.camera = options.camera;
    settings.seconds = options.seconds;
    network::SelectDispatcher dispatcher(64, 0, "Playback Dispatcher", 1);
    network::RemotePlaybackClient client(dispatcher);
    Probe probe(settings, out, dump, client);
    const network::SessionTarget& target = options.target;
    // The chain stops at the first step that fails, and each step prints its own reason. This
    // client's open answers a handle, so 0 and above means success.
    if (!probe.connect(client.open(target.host(), target.port(), target.user(), target.password()) >= 0) ||
        !probe.chooseStorage(options.storage) || !probe.printCalendars(false)) {
        return 1;
    }
    // One bit for the one camera: camera 3 gives 8. The number must lie in 0 to 31 for the shift
    // to be defined.
    const BitMask32 mask(1U << options.camera);
    if (!probe.printTimeTable(options.interval, mask)) {
        return 1;
    }
    return probe.play(options.interval, mask, false);
}

// The longer course: it prints each message, the three calendars, the sections and a page of
// events and of text-in lines before playing.
int runLocal(const LocalOptions& options, std::FILE* out, std::FILE* dump) {
    ProbeSettings settings;
    settings.label = options.path;
    settings.camera = options.camera;
    settings.seconds = options.seconds;
    settings.printMessages = true;
    network::LocalPlaybackClient client;
    Probe probe(settings, out, dump, client);
    // Unlike the remote client's handle, success here is exactly 0.
    if (!probe.connect(client.open(options.path, 0, "", "") == 0) || !probe.chooseStorage(std::nullopt) ||
        !probe.printCalendars(true)) {
        return 1;
    }
    const BitMask32 mask(1U << options.camera);
    // Without a given interval the queries run with a default-constructed one, and the function
    // returns before the play.
    const foundation::Interval interval = options.interval.value_or(foundation::Interval());
    if (!probe.printTimeTable(interval, mask) || !probe.printSections(interval, mask) ||
        !probe.printEventPage(interval, BitMask32(0xFFFFFFFF), options.eventMask) ||
        !probe.printTextInPage(interval, options.text.value_or(""), options.caseSensitive)) {
        return 1;
    }
    if (!options.interval) {
        return 0;
    }
    // Jumps first, using the section from the time table printed above.
    return probe.play(*options.interval, mask, true);
}

}  // namespace

int runPlaybackProbe(const PlaybackOptions& options, std::FILE* out) {
    DumpFile dump(nullptr, &std::fclose);
    if (!openDump(options.dumpPath, dump, out)) {
        return 1;
    }
    const int status = runRemote(options, out, dump.get());
    // By now the probe inside runRemote is gone and its client stopped, so no frame is being
    // written while the file is flushed. A failed flush turns even a good play into status 1.
    return closeDump(options.dumpPath, dump, out) ? status : 1;
}

int runLocalProbe(const LocalOptions& options, std::FILE* out) {
    // The drive list is set before the client opens the path; when it is not given, the storage
    // keeps the list it has.
    if (options.drives) {
        storage::DiskStorage::setDriveList(*options.drives);
    }
    DumpFile dump(nullptr, &std::fclose);
    if (!openDump(options.dumpPath, dump, out)) {
        return 1;
    }
    const int status = runLocal(options, out, dump.get());
    return closeDump(options.dumpPath, dump, out) ? status : 1;
}

}  // namespace netprobe
