/*
 * Plays a stretch of recorded video through the control and lists local storages, each as a
 * command-line run that ends in an exit status. An event sink prints what the control reports and
 * counts it, and the playback sequence turns asynchronous requests into steps by pumping the host
 * window until the matching counter moves. Some events arrive on the media thread, so event
 * printing goes through one mutex and the counters are atomic. A value the sequence reads later is
 * stored before its counter rises. The commands parse their options first, then create the Qt
 * application, then the window with its control.
 */
#include "tools/controlhost/PlaybackCommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "control/DataObjects.h"
#include "control/Velmora.h"
#include "control/automation/ComObject.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "tools/controlhost/HostSupport.h"

namespace controlhost {

namespace {

using velmora::Variant;
using velmora::VarType;

// A generous bound for each answer a recorder or a storage owes.
constexpr int kAnswerMs = 60000;

// Tries the value as text, then as an integer, then as a real, and the first match decides the
// form. Text comes out in quotes, so an empty string still shows as "" and differs from the bare -
// given for a value that is none of the three.
std::string textOf(const Variant& value) {
    if (const std::string* text = value.text())
        return "\"" + *text + "\"";
    if (const auto number = value.integer())
        return std::to_string(*number);
    if (const auto real = value.real()) {
        // A date also answers real(), so the type has to be tested before the plain number is
        // printed. Without this branch a date would come out as its day count, such as
        // 45000.500000.
        if (value.type() == VarType::Date) {
            const foundation::DateTime t = velmora::dateTimeOf(*real);
            char text[32];
            // The fields are padded with zeros, so month 3 prints as 03. A four-digit year makes
            // 19 characters and a terminator, well inside the 32 bytes.
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.getYear(), t.getMonth(),
                          t.getDay(), t.getHour(), t.getMinute(), t.getSecond());
            return text;
        }
        return std::to_string(*real);
    }
    return "-";
}

// "Name=value ..." of every property of a data object.
std::string describe(const velmora::ComObject* data) {
    // Callers pass on whatever pointer an event or an array element holds, so null is a normal
    // input here and prints as a word.
    if (data == nullptr)
        return "null";
    std::string out;
    for (const auto& property : data->properties()) {
        Variant value;
        // A property that cannot be read is left out of the line and the rest still print. The
        // separator depends on out being empty, not on the index, so a skipped first property
        // leaves no leading space.
        if (data->get(property.dispid, value) != velmora::HResult::Ok)
            continue;
        out += (out.empty() ? "" : " ") + std::string(property.name) + "=" + textOf(value);
    }
    return out;
}

// The elements of a host's array, one a line, after a header line.
void printArray(const char* kind, const char* name, const std::string& site, const Variant& array) {
    // A variant that holds no array gives a null pointer and is printed as a header with count 0.
    // The function takes no lock itself: the sink calls it with its mutex held, which keeps the
    // header and its elements together.
    const velmora::SafeArray* elements = array.arrayPointer();
    const std::size_t count = elements != nullptr ? elements->size() : 0;
    std::printf("%s %s %s %zu\n", kind, name, site.c_str(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const Variant& element = elements->at(i);
        // The strings made by describe and textOf are temporaries that live until the end of the
        // whole printf statement, so their c_str pointers stay valid while it prints. Taking the
        // pointers in an earlier statement would leave them dangling.
        std::printf("  [%zu] %s\n", i,
                    element.type() == VarType::Object
                        ? describe(static_cast<const velmora::ComObject*>(element.objectPointer())).c_str()
                        : textOf(element).c_str());
    }
}

// The attribute has the compiler check the arguments against the format as it does for printf: the
// format is parameter 1 and the values start at 2. The result holds at most 1023 characters, as
// vsnprintf cuts longer text and keeps the terminator.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Builds the three quoted fields that identify a site in the event lines. The views are copied
// into a std::string because they need not end in a null character, which the %s of the callers
// relies on.
std::string siteOf(std::string_view name, std::string_view address, std::string_view id) {
    return "\"" + std::string(name) + "\" \"" + std::string(address) + "\" \"" + std::string(id) + "\"";
}

// Prints the playback events and keeps what the command waits for. Some come on the playback
// media thread.
class PlaybackSink final : public velmora::IVelmoraEvents {
public:
    // One counter for each event the road waits for, raised by the thread that delivers the event
    // and read by the one that pumps. They count and do not just flag, so a caller can note a
    // value and wait for the next event after it.
    std::atomic<int> connected{0}, disconnected{0}, storageLists{0}, storageChanged{0}, calendars{0},
        sections{0}, paused{0}, playStarted{0};
    std::atomic<int> lastPausedReason{-1};
    // These two are plain members and rely on order: the handler writes them before it raises
    // storageLists or sections, and the road reads them after waiting on that counter. Moving the
    // increment ahead of the write would let the road read a half-written or old value.
    std::string firstStorage;
    std::int32_t firstSection = 0;

    void CameraChanged(std::int16_t previous, std::int16_t now) override {
        line(formatted("EVENT CameraChanged %d %d\n", previous, now));
    }
    void LayoutChanged(std::int32_t previous, std::int32_t now) override {
        line(formatted("EVENT LayoutChanged %d %d\n", previous, now));
    }
    void PlaybackConnected(std::string_view name, std::string_view address, std::string_view id,
                           std::uint32_t data, std::uint32_t mask) override {
        line(
            formatted("EVENT PlaybackConnected %s %u 0x%X\n", siteOf(name, address, id).c_str(), data, mask));
        ++connected;
    }
    void PlaybackDisconnected(std::string_view name, std::string_view address, std::string_view id,
                              std::uint32_t data, std::int32_t reason, std::int32_t error) override {
        line(formatted("EVENT PlaybackDisconnected %s %u %d %d\n", siteOf(name, address, id).c_str(), data,
                       reason, error));
        ++disconnected;
    }
    void PlaybackSystemInfoReceived(std::string_view name, std::string_view address, std::string_view id,
                                    velmora::ComRemoteSystemInfo* info) override {
        // Locks here and not through line(), since the description can be longer than the fixed
        // buffer of formatted(). The mutex is not recursive, so nothing called under it may call
        // line() or list().
        const std::lock_guard lock(_mutex);
        std::printf("EVENT PlaybackSystemInfoReceived %s %s\n", siteOf(name, address, id).c_str(),
                    describe(info).c_str());
    }
    void PlaybackRecordingCalendarReceived(std::string_view name, std::string_view address,
                                           std::string_view id, const Variant& dates) override {
        list("PlaybackRecordingCalendarReceived", siteOf(name, address, id), dates);
        ++calendars;
    }
    void PlaybackRecordingSectionListReceived(std::string_view name, std::string_view address,
                                              std::string_view id, velmora::OleDate, velmora::OleDate,
                                              const Variant& list) override {
        // The parameter is also called list and hides the method, hence this->. The two dates are
        // unnamed because only the section list is used.
        this->list("PlaybackRecordingSectionListReceived", siteOf(name, address, id), list);
        const velmora::SafeArray* ids = list.arrayPointer();
        // Keeps the first section's number for the jump that a local storage needs. An empty or
        // absent list, or a first element that is no integer, gives 0.
        firstSection = ids != nullptr && ids->size() > 0
                           ? static_cast<std::int32_t>(ids->at(0).integer().value_or(0))
                           : 0;
        ++sections;
    }
    void PlaybackStorageListReceived(std::string_view name, std::string_view address, std::string_view id,
                                     const Variant& storages) override {
        list("PlaybackStorageListReceived", siteOf(name, address, id), storages);
        const velmora::SafeArray* all = storages.arrayPointer();
        // Only the first entry's ID is kept, as the default when no storage was chosen on the
        // command line. An empty list leaves firstStorage as it was, and the counter still rises
        // so that the road does not wait out its limit.
        if (all != nullptr && all->size() > 0) {
            Variant value;
            const auto* first = static_cast<const velmora::ComObject*>(all->at(0).objectPointer());
            if (const auto dispid = first->dispidOfName("ID");
                dispid && first->get(*dispid, value) == velmora::HResult::Ok)
                firstStorage = value.text() != nullptr ? *value.text() : std::string();
        }
        ++storageLists;
    }
    void PlaybackStorageChanged() override {
        line(formatted("EVENT PlaybackStorageChanged\n"));
        ++storageChanged;
    }
    void PlaybackPaused(std::string_view name, std::string_view address, std::string_view id,
                        std::int32_t reason) override {
        line(formatted("EVENT PlaybackPaused %s %d\n", siteOf(name, address, id).c_str(), reason));
        // The reason is stored before the counter rises, because the road wakes on paused and then
        // reads the reason to decide whether the play succeeded.
        lastPausedReason = reason;
        ++paused;
    }
    void PlaybackPlayStarted(std::string_view name, std::string_view address, std::string_view id,
                             std::int32_t type, velmora::ImageStream* preview) override {
        // A missing preview is reported as 0 bytes. The cast to size_t gives both branches the
        // type that %zu expects.
        line(formatted("EVENT PlaybackPlayStarted %s %d jpeg %zu bytes\n", siteOf(name, address, id).c_str(),
                       type, preview != nullptr ? preview->size() : std::size_t{0}));
        ++playStarted;
    }
    void PlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) override {
        line(formatted("EVENT PlaybackCameraTitleChanged %d \"%s\"\n", camera, std::string(title).c_str()));
    }
    void PlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view,
                                     std::int16_t camera, std::string_view sentence) override {
        line(formatted("EVENT PlaybackGPSSentenceReceived %d \"%s\"\n", camera,
                       std::string(sentence).c_str()));
    }
    void PlaybackTextInReceived(std::string_view name, std::string_view address, std::string_view id,
                                std::string_view text, bool start, bool end) override {
        line(formatted("EVENT PlaybackTextInReceived %s \"%s\" %d %d\n", siteOf(name, address, id).c_str(),
                       std::string(text).c_str(), start ? 1 : 0, end ? 1 : 0));
    }

private:
    // Writes one finished line under the lock, so events from two threads cannot mix within a
    // line, and flushes it so that a reader on a pipe sees it at once.
    void line(const std::string& text) {
        const std::lock_guard lock(_mutex);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    void list(const char* event, const std::string& site, const Variant& array) {
        const std::lock_guard lock(_mutex);
        printArray("EVENT", event, site, array);
        std::fflush(stdout);
    }
    std::mutex _mutex;
};

// The road's options plus the password file, which only the command line knows: the road itself
// takes the password ready to use.
struct PlaybackOptions {
    PlaybackRoadOptions road;
    std::optional<std::string> passwordFile;
};

// Creates the window and control for one run and turns the checks into the exit status, 0 or 1.
// The Qt application must already exist.
int playback(const PlaybackOptions& options, const std::string& password) {
    Checks checks;
    HostWindow host({false, 640, 480, "controlhost playback"});
    velmora::IVelmora* control = host.control();
    if (!checks.expect(control != nullptr, "VelmoraCreateControl"))
        return 1;
    // Camera count and layout are set before init, so the page holds every tile by the time the
    // road assigns cameras to them. The count is kept at 1 or more.
    control->setMaxCameraCount(static_cast<std::int16_t>(std::max(options.road.cameras, 1)));
    control->setLayout(pageLayoutFor(options.road.cameras));
    if (host.init(checks))
        checks.expect(runPlaybackRoad(host, options.road, password), "the play ended with the request");
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace

// Each request is followed by a wait for its own event, because the next step builds on the
// answer. A step that gets none within kAnswerMs does not end the road: it goes on, and only the
// final play decides the result.
bool runPlaybackRoad(HostWindow& host, const PlaybackRoadOptions& options, const std::string& password) {
    velmora::IVelmora& control = *host.control();
    PlaybackSink sink;
    control.advise(&sink);
    const auto waitFor = [&host](const std::function<bool()>& condition, int ms) {
        return host.pumpUntil(condition, ms);
    };
    control.InitPlaybackCamera();
    for (int n = 0; n < options.cameras; ++n)
        control.SetPlaybackCamera(static_cast<std::int16_t>(n), options.local ? "local" : "recorder",
                                  options.host, static_cast<std::int16_t>(options.port), options.user,
                                  password, static_cast<std::int16_t>(n), "", 0);
    control.ConnectPlayback();
    // Waits for either outcome, so a refused connection ends the wait at once and not after the
    // full minute. Only a PlaybackConnected lets the requests go ahead.
    const bool up =
        waitFor([&] { return sink.connected > 0 || sink.disconnected > 0; }, kAnswerMs) && sink.connected > 0;
    bool played = false;
    if (up) {
        control.RequestStorageList();
        waitFor([&] { return sink.storageLists > 0; }, kAnswerMs);
        // The fallback is the ID kept from the list just received, which is why the list is
        // requested even when a storage was named.
        control.RequestStorageChange(options.storage.value_or(sink.firstStorage));
        waitFor([&] { return sink.storageChanged > 0; }, kAnswerMs);
        control.RequestRecordingCalendar(0);
        waitFor([&] { return sink.calendars > 0; }, kAnswerMs);
        control.RequestRecordingSectionList(0, options.from, options.to);
        waitFor([&] { return sink.sections > 0; }, kAnswerMs);
        if (options.local) {
            // A storage of this machine plays on from where a jump put it.
            control.Play(0, velmora::vlmPlayTypeJump, options.from, options.to,
                         velmora::vlmPlayDirectionForward, sink.firstSection);
            waitFor([&] { return sink.paused > 0; }, kAnswerMs);
        }
        // Taken before Play, so that a pause arriving quickly is still counted as new. For a local
        // storage the jump has already raised the counter: with paused at 1, the wait below needs
        // it to reach 2.
        const int pausesBefore = sink.paused;
        control.Play(0, velmora::vlmPlayTypePlay, options.from, options.to, velmora::vlmPlayDirectionForward,
                     options.speed);
        // The play itself gets ten times the usual bound, 600000 ms or ten minutes, since it lasts
        // as long as the stretch at the chosen speed.
        played = waitFor([&] { return sink.paused > pausesBefore; }, 10 * kAnswerMs);
    }
    const bool closed = control.DisconnectPlaybackAll(true, kAnswerMs);
    std::printf("DisconnectPlaybackAll %s\n", closed ? "true" : "false");
    std::fflush(stdout);
    // The sink is a local object, so the control must let go of it before the function returns.
    // This comes after the disconnect so that the closing events are still printed.
    control.advise(nullptr);
    return played && sink.lastPausedReason == velmora::vlmPlayStopReasonEndOfRequest;
}

void playbackUsage(const char* indent) {
    // Each of the twelve lines begins with its own %s, so adding or removing a line means adding
    // or removing one indent argument too.
    std::printf(
        "%splayback             plays an interval of a recorder or a local storage\n"
        "%s    --headless       without a window (the only mode)\n"
        "%s    --target H:P     the recorder's playback port (password: TORVO_PASSWORD or\n"
        "%s                     --password-file)\n"
        "%s    --path FILE      a local storage (container, .strgx, or \\\\.\\PHYSICALDRIVEn)\n"
        "%s    --cameras N      tiles 0..N-1 show site cameras 0..N-1 (default 4)\n"
        "%s    --from, --to     \"YYYY-MM-DD HH:MM:SS\"\n"
        "%s    --storage ID     the recorder's storage (default: the first listed)\n"
        "%s    --speed S        1, 2, 4 ... 64 (default 1)\n"
        "%s    --user NAME      (default admin)\n"
        "%sstorages [PATTERN]   the local storages matching PATTERN (\"DIR/*.strg\"), the\n"
        "%s                     recorder disks without one\n",
        indent, indent, indent, indent, indent, indent, indent, indent, indent, indent, indent, indent);
}

// Returns 2 for a usage error before any Qt object exists, otherwise the status of the play.
// Options start at index 2, after the program and the command name. An option that lacks its value
// matches no branch and is reported as unknown.
int runPlayback(int argc, char** argv) {
    PlaybackOptions options;
    bool haveFrom = false, haveTo = false, haveSite = false;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--headless") {
            continue;
        } else if (option == "--target" && hasValue) {
            const std::string target = argv[++i];
            // Splits at the last colon, so a host that contains colons keeps them. For
            // recorder:8200 the host is recorder and the port 8200. atoi gives 0 for text that is
            // no number, which the range test refuses.
            const auto colon = target.rfind(':');
            const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
            if (colon == std::string::npos || port <= 0 || port > 65535) {
                std::fprintf(stderr, "controlhost: bad target %s\n", target.c_str());
                return 2;
            }
            options.road.host = target.substr(0, colon);
            options.road.port = static_cast<std::uint16_t>(port);
            haveSite = true;
        } else if (option == "--path" && hasValue) {
            options.road.host = argv[++i];
            options.road.local = true;
            haveSite = true;
        } else if (option == "--cameras" && hasValue) {
            options.road.cameras = std::atoi(argv[++i]);
            if (options.road.cameras < 1 || options.road.cameras > 64) {
                std::fprintf(stderr, "controlhost: --cameras takes 1..64\n");
                return 2;
            }
        } else if ((option == "--from" || option == "--to") && hasValue) {
            const auto time = parseRecorderTime(argv[++i]);
            // Two things can fail, the parse and the conversion to an OLE date, and both end up as
            // an empty date and the same message.
            const auto date = time ? velmora::toOleDate(*time) : std::nullopt;
            if (!date) {
                std::fprintf(stderr, "controlhost: bad date %s\n", argv[i]);
                return 2;
            }
            (option == "--from" ? options.road.from : options.road.to) = *date;
            (option == "--from" ? haveFrom : haveTo) = true;
        } else if (option == "--storage" && hasValue) {
            options.road.storage = argv[++i];
        } else if (option == "--speed" && hasValue) {
            options.road.speed = std::atoi(argv[++i]);
        } else if (option == "--user" && hasValue) {
            options.road.user = argv[++i];
        } else if (option == "--password-file" && hasValue) {
            options.passwordFile = argv[++i];
        } else {
            std::fprintf(stderr, "controlhost: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (!haveSite || !haveFrom || !haveTo) {
        std::fprintf(stderr, "controlhost: playback needs --target or --path, --from and --to\n");
        return 2;
    }
    std::string password;
    // Only a recorder has a login. For a local storage the password stays empty and none is asked
    // for.
    if (!options.road.local) {
        const auto read = hostPassword(options.passwordFile);
        if (!read) {
            std::fprintf(stderr, "controlhost: no password (TORVO_PASSWORD or --password-file)\n");
            return 2;
        }
        password = *read;
    }
    // Qt reads the platform when the application object is constructed, so the variable has to be
    // set before that. A value already in the environment is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    return playback(options, password);
}

int runStorages(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "controlhost: storages takes one pattern at most\n");
        return 2;
    }
    const std::string pattern = argc == 3 ? argv[2] : "";
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    Checks checks;
    HostWindow host({false, 640, 480, "controlhost storages"});
    if (!checks.expect(host.control() != nullptr, "VelmoraCreateControl"))
        return 1;
    if (host.init(checks)) {
        const Variant listed = host.control()->GetLocalStorageInfo(pattern);
        printArray("RESULT", "GetLocalStorageInfo", "\"" + pattern + "\"", listed);
        // Tests that the control returned an array at all. The count is printed but not checked.
        checks.expect(listed.arrayPointer() != nullptr, "a list");
    }
    host.finish(checks);
    return checks.failed == 0 ? 0 : 1;
}

}  // namespace controlhost
