// The main window's playback road on the fake control with scripted search panels, offscreen,
// each figure beside its peer in the same run:
//  - result pages: PlaybackEventListReceived of 100 events into the event panel, beside a bare
//    loop building the same 100 entries from the same objects;
//  - time slices: 10,000 slices relayed into the time table, beside a bare loop reading the same
//    objects' four properties, converting the two dates the same way and building the entries;
//  - backup progress: 100 progress events a second from a second thread, the latency from the
//    fire to the saving dialog's setProgress on the UI thread (p99), beside a bare
//    QCoreApplication::postEvent round trip at the same rate, the two fires interleaved.
#include "bench/MonitorPlayback.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/Rounds.h"
#include "control/DataObjects.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/PlaybackTables.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/WindowSeams.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Measures how fast the main window takes in playback reports fired by a fake control, each beside
// a bare loop that does the core of the same work. Result pages and time slices are fired from the
// calling thread and compared by the medians of several rounds. Backup progress is fired from a
// second thread and compared by the 99th percentile of its latency, for which a custom panel
// factory puts a time-stamping saving dialog into the window. The window must be started before
// the first fire, and its saving dialog must exist before the backup part reads it. Verdicts are
// only printed.
const std::filesystem::path kPlaybackKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";

// T must be the class that the identity creates, because the cast is unchecked. The Ref takes its
// own reference before release() gives back the one that came with creation; the other order could
// drop the count to zero and destroy the object first.
template <class T>
velmora::Ref<T> create(const velmora::identity::ClassIdentity& identity) {
    velmora::ComObject* made = VelmoraCreateObject(std::string(identity.progId).c_str());
    velmora::Ref<T> held(static_cast<T*>(made));
    made->release();
    return held;
}

// Each element holds a further reference to the caller's object, not a copy of it. The window and
// the bare loop therefore read the very same objects.
velmora::Variant objectArray(const std::vector<velmora::Ref<velmora::ComObject>>& objects) {
    std::vector<velmora::Variant> elements;
    elements.reserve(objects.size());
    for (const auto& object : objects) {
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(object.get())));
    }
    return velmora::Variant::array(
        velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, std::move(elements)));
}

// A failed read and a value that is not an integer both come back as 0, so a caller cannot tell
// them from a real 0.
std::int64_t integerOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    return object.get(id, value) == velmora::HResult::Ok ? value.integer().value_or(0) : 0;
}

// A failed read and a value that is not a real number both end as an empty optional, so one test
// turns either into an unset date.
foundation::DateTime dateOf(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    const std::optional<double> date =
        object.get(id, value) == velmora::HResult::Ok ? value.real() : std::nullopt;
    return date ? velmora::dateTimeOf(*date) : foundation::DateTime::unset();
}

// The saving dialog, open from the start, noting when each percent arrived.
class TimedSavingDialog final : public monitor::ISavingDialog {
public:
    // Written and read on the UI thread only. The n-th entry is matched with the n-th fire, so
    // nothing else may add to it.
    std::vector<Clock::time_point> arrived;
    void setKind(int) override {}
    void runModal() override {}
    // Says open although runModal returns at once, so the benchmark never has to enter a nested
    // modal loop.
    bool isOpen() const override { return true; }
    // The percent itself is dropped, since arrivals are matched to fires by order alone.
    void setProgress(int) override { arrived.push_back(Clock::now()); }
    void finish(std::string_view, bool, std::string_view) override {}
};

// Passes every request on to the scripted panels except the saving dialog, which it makes itself
// so that the benchmark can read the arrival times. The scripted factory is held by reference and
// must outlive this one.
class TimedFactory final : public monitor::IPanelFactory {
public:
    explicit TimedFactory(monitor::testing::ScriptedPanelFactory& panels) : _panels(panels) {}
    monitor::HostedPanel<monitor::ICalendarSearchPanel> createCalendarSearchPanel(
        QWidget* parent, platform::IUiLoop& loop) override {
        return _panels.createCalendarSearchPanel(parent, loop);
    }
    monitor::HostedPanel<monitor::IEventSearchPanel> createEventSearchPanel(
        QWidget* parent, platform::IUiLoop& loop) override {
        return _panels.createEventSearchPanel(parent, loop);
    }
    monitor::HostedPanel<monitor::ITextInSearchPanel> createTextInSearchPanel(
        QWidget* parent, platform::IUiLoop& loop) override {
        return _panels.createTextInSearchPanel(parent, loop);
    }
    std::unique_ptr<monitor::ISavingDialog> createSavingDialog(QWidget*, platform::IUiLoop&) override {
        auto made = std::make_unique<TimedSavingDialog>();
        // The caller gets the ownership, and this plain pointer only observes. It is valid as long
        // as the caller keeps the dialog, and a second call would redirect it to the newer one.
        saving = made.get();
        return made;
    }
    std::unique_ptr<monitor::IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                                   const foundation::Date& day) override {
        return _panels.createGotoTimeDialog(parent, day);
    }
    // Null until createSavingDialog has run.
    TimedSavingDialog* saving = nullptr;

private:
    monitor::testing::ScriptedPanelFactory& _panels;
};

// The bare peer's receiver: notes when each posted event arrived.
class Receiver final : public QObject {
public:
    std::vector<Clock::time_point> arrived;
    bool event(QEvent* event) override {
        // Only the posted User events are stamped; others, such as deferred deletes or timers,
        // take QObject's normal way and must not count as arrivals.
        if (event->type() == QEvent::User) {
            arrived.push_back(Clock::now());
            return true;
        }
        return QObject::event(event);
    }
};

// Fires each of the two paths count times at rate a second from one second thread, the bare
// peer half a period after the window, so that both meet the same moments of the machine (a
// scheduler's wake-up sets the tail of either), while the UI thread serves events until both have
// arrived; each path's latencies in microseconds.
template <class FireWindow, class FireBare>
std::pair<std::vector<double>, std::vector<double>> pairedLatencies(
    int count, int rate, FireWindow fireWindow, const std::vector<Clock::time_point>& windowArrived,
    FireBare fireBare, const std::vector<Clock::time_point>& bareArrived) {
    // Sized in full before the thread starts, so the thread only writes to existing elements and
    // nothing reallocates. The UI thread reads them after the join.
    std::vector<Clock::time_point> windowFired(static_cast<std::size_t>(count));
    std::vector<Clock::time_point> bareFired(static_cast<std::size_t>(count));
    std::thread media([&] {
        // At a rate of 100 the period is 10,000 microseconds, and the bare fire follows the
        // window's by 5,000.
        const auto period = std::chrono::microseconds(1'000'000 / rate);
        Clock::time_point next = Clock::now();
        for (int i = 0; i < count; ++i) {
            // Sleeps until an absolute time instead of for a duration, so a late wake-up delays
            // one fire without shifting all the later ones.
            std::this_thread::sleep_until(next);
            // Stamped before the call, so the latency includes the time spent inside the fire
            // itself.
            windowFired[static_cast<std::size_t>(i)] = Clock::now();
            fireWindow(i);
            std::this_thread::sleep_until(next + period / 2);
            bareFired[static_cast<std::size_t>(i)] = Clock::now();
            fireBare(i);
            next += period;
        }
    });
    const auto all = static_cast<std::size_t>(count);
    // Must run on the UI thread, which also fills the two arrival vectors, so their sizes need no
    // lock. Both have to be empty at the call, and each fire has to bring exactly one arrival,
    // since the loop ends on the counts.
    while (windowArrived.size() < all || bareArrived.size() < all) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // Joining makes the thread's last writes to the fired times visible before the lambda below
    // reads them.
    media.join();
    // Subtracts by index, which relies on each path delivering its events in the order they were
    // fired.
    const auto micros = [count](const std::vector<Clock::time_point>& fired,
                                const std::vector<Clock::time_point>& arrived) {
        std::vector<double> taken;
        for (int i = 0; i < count; ++i) {
            taken.push_back(std::chrono::duration<double, std::micro>(arrived[static_cast<std::size_t>(i)] -
                                                                      fired[static_cast<std::size_t>(i)])
                                .count());
        }
        return taken;
    };
    return {micros(windowFired, windowArrived), micros(bareFired, bareArrived)};
}

}  // namespace

// The control, the seams, the folder and the factory are declared before the window because it
// uses them for its whole life. The bare loops repeat the property reads and the entry building
// without any window.
void monitorPlayback(bool smoke) {
    monitor::testing::FakeVelmora control;
    monitor::testing::WindowSeams seams({QRect(0, 0, 1920, 1200)});
    monitor::testing::AppFolder folder{kPlaybackKit};
    TimedFactory factory(seams.panels);
    monitor::CommandLineInfo commandLine;
    // Kept in a named string because the argument list below stores only its c_str() pointer,
    // which must stay valid through parse.
    const std::string passwordSwitch = monitor::testing::passwordFileSwitch(folder.path(), "bench-secret");
    const std::vector<const char*> arguments{"torvo2", "/user:Administrator", passwordSwitch.c_str()};
    commandLine.parse(arguments);
    auto window =
        std::make_unique<monitor::Torvo2Dlg>(commandLine, folder.path(), seams.seams(factory), seams.loop);
    // Set before initDialog so that the window can get this fake, the one the fires below come
    // from. The control stays a local of this function.
    window->makeControl = [&control](velmora::VelmoraHostEnv&) { return &control; };
    if (!window->initDialog()) {
        std::printf("PLAYBACK: the window did not start\n");
        return;
    }
    // Gives the loop one turn without waiting, so that work left over from the start is less
    // likely to fall into the first timing.
    seams.loop.pumpOne(std::chrono::milliseconds(0));

    // ---- result pages
    const foundation::DateTime at(2013, 5, 1, 10, 0, 0);
    std::vector<velmora::Ref<velmora::ComObject>> events;
    for (int i = 0; i < 100; ++i) {
        auto event = create<velmora::ComEventInfo>(velmora::identity::kEventInfo);
        // Walks through six single-bit types, 1, 2, 4, 8, 16 and 32, and starts over: event 8 gets
        // 1 << 2 = 4.
        event->setType(static_cast<std::uint8_t>(1 << (i % 6)));
        event->setTime(at);
        event->setID(static_cast<std::uint8_t>(i));
        // Stores the event under its base type with a reference of its own, so it survives the
        // local Ref at the end of the pass.
        events.emplace_back(event.get());
    }
    // Built once, outside the timing, and fired again for every page.
    const velmora::Variant page = objectArray(events);
    const int pages = smoke ? 20 : 1000;
    const int rounds = smoke ? 1 : 5;
    std::vector<double> windowPage;
    std::vector<double> barePage;
    // Printed with the result, which keeps the compiler from dropping the bare loop. A full run
    // shows 5 rounds x 1000 pages x 100 events = 500,000.
    std::size_t built = 0;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < pages; ++i) {
            control.firePlaybackEventListReceived("Sim", "127.0.0.1", "id", true, false, page);
        }
        // Turns the round's seconds into microseconds per page: 0.05 s for 1000 pages gives 50.
        windowPage.push_back(secondsSince(start) * 1e6 / pages);
        start = Clock::now();
        for (int i = 0; i < pages; ++i) {
            std::vector<monitor::EventEntry> entries;
            // Makes the peer take and drop a reference per object as well, so that the cost of
            // counting references is in its figure.
            std::vector<velmora::Ref<velmora::ComObject>> kept;
            entries.reserve(events.size());
            kept.reserve(events.size());
            for (const auto& event : events) {
                // The property numbers are 1 for the type, 2 for the time and 3 for the ID, all
                // read through the generic get() and not through the typed class.
                entries.push_back({monitor::eventIcon(static_cast<std::int32_t>(integerOf(*event, 1))),
                                   dateOf(*event, 2), static_cast<std::uint32_t>(integerOf(*event, 3))});
                kept.push_back(event);
            }
            built += entries.size();
        }
        barePage.push_back(secondsSince(start) * 1e6 / pages);
    }
    // Compares the medians of the rounds, so one round slowed by the machine does not decide the
    // verdict.
    const double pageRatio = median(windowPage) / median(barePage);
    std::printf(
        "PLAYBACK result page of 100 events: window %.1f us, bare %.1f us (%zu built): %.2fx (bar <= 3x): "
        "%s\n",
        median(windowPage), median(barePage), built, pageRatio, pageRatio <= 3.0 ? "met" : "NOT MET");

    // ---- time slices
    const int sliceCount = smoke ? 1000 : 10000;
    std::vector<velmora::Ref<velmora::ComObject>> slices;
    for (int i = 0; i < sliceCount; ++i) {
        auto slice = create<velmora::ComTimeSlice>(velmora::identity::kTimeSlice);
        slice->setSectionID(i + 1);
        // Each slice lasts 5 s and starts 8 s after the one before, leaving 3 s gaps: slice 2 runs
        // from 10:00:16 to 10:00:21. With 10,000 slices the last starts 79,992 s after the first,
        // at 08:13:12 the next day, so the full run also crosses midnight.
        slice->setFrom(*velmora::toOleDate(at.plusSeconds(i * 8)));
        slice->setTo(*velmora::toOleDate(at.plusSeconds(i * 8 + 5)));
        slice->setChannelMask(1);
        slices.emplace_back(slice.get());
    }
    const velmora::Variant sliceArray = objectArray(slices);
    std::vector<double> windowSlices;
    std::vector<double> bareSlices;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        // All slices go in one report, so this figure is milliseconds for the whole batch, unlike
        // the per-page figure above. Later rounds send the same section IDs again.
        control.firePlaybackRecordingTimeSliceReceived("Sim", "127.0.0.1", "id", sliceArray);
        windowSlices.push_back(secondsSince(start) * 1e3);
        start = Clock::now();
        std::vector<monitor::TimeSliceEntry> entries;
        entries.reserve(slices.size());
        for (const auto& slice : slices) {
            // Reads the four properties in setter order: section ID, start, end and channel mask.
            // Both dates pass through the OLE date conversion in dateOf.
            entries.push_back({static_cast<std::uint32_t>(integerOf(*slice, 1)),
                               foundation::Interval(dateOf(*slice, 2), dateOf(*slice, 3)),
                               foundation::BitMask32(static_cast<std::uint32_t>(integerOf(*slice, 4)))});
        }
        bareSlices.push_back(secondsSince(start) * 1e3);
        built += entries.size();
    }
    const double sliceRatio = median(windowSlices) / median(bareSlices);
    std::printf("PLAYBACK %d time slices: window %.2f ms, bare %.2f ms: %.2fx (bar <= 2x): %s\n", sliceCount,
                median(windowSlices), median(bareSlices), sliceRatio, sliceRatio <= 2.0 ? "met" : "NOT MET");

    // ---- backup progress
    const int rate = 100;
    // A full run fires 1000 times on each path and lasts about ten seconds, the smoke run about
    // half a second.
    const int count = smoke ? 50 : rate * 10;
    Receiver receiver;
    // The arrival vectors are passed by reference, so the waiting loop sees them grow. The percent
    // runs from 1 to 99 and starts over, so it never reaches 100. The bare event is allocated per
    // fire because postEvent takes ownership of it, and since the receiver was created on this
    // thread, its event() runs here too.
    const auto [windowLatency, bareLatency] = pairedLatencies(
        count, rate,
        [&control](int i) { control.firePlaybackBackupProgress("Sim", "127.0.0.1", "id", 1 + i % 99); },
        factory.saving->arrived,
        [&receiver](int) { QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User)); },
        receiver.arrived);
    // The 99th percentile shows the slow tail, which a median would hide; the median is printed
    // beside it for comparison.
    const double windowP99 = percentile(windowLatency, 0.99);
    const double bareP99 = percentile(bareLatency, 0.99);
    std::printf(
        "PLAYBACK backup progress at %d a second: p99 fire to setProgress %.0f us (p50 %.0f), bare postEvent "
        "%.0f us (p50 %.0f): %.2fx (bar <= 2x): %s\n",
        rate, windowP99, percentile(windowLatency, 0.5), bareP99, percentile(bareLatency, 0.5),
        windowP99 / bareP99, windowP99 <= 2.0 * bareP99 ? "met" : "NOT MET");
    // Destroys the window while everything it was given still lives. After this, factory.saving
    // must not be read, as the window owned the dialog.
    window.reset();
}

}  // namespace bench
