// The main window following its recorders' reports, offscreen, over the kit's real SQLite tables
// in a private folder of the build tree, the events fired by the fake control on the UI thread;
// each figure beside its peer in the same run:
//  - recorder reports: 64 stored sites connecting, each with its system information and its
//    camera information (two row writes a site), the UI thread's total and its longest handlers,
//    beside the same 128 row updates as bare sqlite3 statements (each in its own transaction, on
//    the same file with the table's connection settings);
//  - an event storm: 10,000 camera title events whose title is the stored one (no write), per
//    event, the fake control answering without its call log, beside a std::map lookup of the
//    identifier under a foundation::Mutex and a compare;
//  - the DVR poll: the window's status fetch with its four column updates, every indicator
//    changing, and their paints on the loop's next pass, beside QWidget::repaint() of 64 bare
//    widgets of the same size and the same pass.
// --smoke runs each part briefly and asserts no speed.
#include "bench/MonitorLive.h"

#include <sqlite3.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "app/SiteContainer.h"
#include "bench/support/Rounds.h"
#include "control/DataObjects.h"
#include "control/automation/Ref.h"
#include "control/automation/Variant.h"
#include "foundation/thread/Mutex.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/qt/DvrPanel.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/WindowSeams.h"

namespace bench {

// Its own namespace: the suites of the benchmark build as one unit.
namespace live_reports {

using Clock = std::chrono::steady_clock;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
constexpr int kSites = 64;
constexpr int kCameras = 16;
constexpr int kIndicators = 64;  // four columns of 16

std::string siteName(int i) {
    return "Site " + std::to_string(i);
}

// A recorder's system information as the library makes it (all zero: MAC address
// "00:00:00:00:00:00", which no stored row holds before its first report).
velmora::Ref<velmora::ComObject> systemInfo() {
    velmora::ComObject* made = VelmoraCreateObject("Velmora.ComRemoteSystemInfo.1");
    if (made == nullptr) {
        throw BenchFailure("the library made no system information");
    }
    velmora::Ref<velmora::ComObject> held(made);
    made->release();
    return held;
}

// The camera information of a round: 16 elements whose titles name the round.
velmora::Variant cameraInfos(int round) {
    std::vector<velmora::Variant> elements;
    for (int camera = 0; camera < kCameras; ++camera) {
        velmora::ComObject* info = VelmoraCreateObject("Velmora.ComCameraInfo.1");
        if (info == nullptr) {
            throw BenchFailure("the library made no camera information");
        }
        info->put(
            1, velmora::Variant::str("Camera " + std::to_string(camera + 1) + " r" + std::to_string(round)));
        info->put(2, velmora::Variant::i4(1));
        elements.push_back(velmora::Variant::object(velmora::Ref<velmora::RefCounted>(info)));
        info->release();
    }
    return velmora::Variant::array(velmora::makeRef<velmora::SafeArray>(velmora::VarType::Object, elements));
}

// The bare peer of the reports: one connection to the same file, the sites table's settings, and
// its own full-row UPDATE, each in a transaction of its own.
class BareSites {
public:
    explicit BareSites(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &_db) != SQLITE_OK) {
            throw BenchFailure("the bare peer cannot open " + file.string());
        }
        sqlite3_exec(_db, "PRAGMA secure_delete=ON;", nullptr, nullptr, nullptr);
        sqlite3_stmt* columns = nullptr;
        sqlite3_prepare_v2(_db, "SELECT name FROM pragma_table_info('sites') ORDER BY cid;", -1, &columns,
                           nullptr);
        std::string sql = "UPDATE sites SET ";
        int count = 0;
        while (sqlite3_step(columns) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(columns, 0));
            if (name != "id") {
                sql += (count > 0 ? ", " : "") + name + " = ?" + std::to_string(count + 2);
                ++count;
                _columns.push_back(name);
            }
        }
        sqlite3_finalize(columns);
        sql += " WHERE id = ?1;";
        if (count == 0 || sqlite3_prepare_v2(_db, sql.c_str(), -1, &_update, nullptr) != SQLITE_OK) {
            throw BenchFailure("the bare peer cannot prepare its update");
        }
    }
    ~BareSites() {
        sqlite3_finalize(_update);
        sqlite3_close(_db);
    }
    BareSites(const BareSites&) = delete;
    BareSites& operator=(const BareSites&) = delete;

    // Rewrites the row with every column as stored but the last text column changed to value.
    void update(const std::string& id, const std::string& value) {
        sqlite3_exec(_db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_bind_text(_update, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        for (std::size_t i = 0; i < _columns.size(); ++i) {
            sqlite3_bind_text(_update, static_cast<int>(i + 2), value.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(_update) != SQLITE_DONE) {
            throw BenchFailure("the bare update failed");
        }
        sqlite3_reset(_update);
        sqlite3_exec(_db, "COMMIT;", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* _db = nullptr;
    sqlite3_stmt* _update = nullptr;
    std::vector<std::string> _columns;
};

// The window on the fake control over a private copy of the kit, with 64 stored sites.
struct LiveRig {
    LiveRig() {
        window.endProgram = [](int) {};
        window.makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        if (!window.initDialog() || !scripted.loop.pumpOne(std::chrono::milliseconds(0))) {
            throw BenchFailure("the window did not start and log in on the kit");
        }
        for (int i = 0; i < kSites; ++i) {
            app::Site site;
            site.setName(siteName(i));
            site.setAddress("127.0.0.1");
            site.setPorts(9000 + i, 9100 + i, 9200 + i);
            site.setAccount("admin", "bench", true);
            if (!app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site))) {
                throw BenchFailure("a site could not be stored");
            }
            sites.push_back(site);
        }
    }

    const monitor::testing::AppFolder folder{kKit};
    const std::string passwordSwitch = monitor::testing::passwordFileSwitch(folder.path(), "bench-secret");
    monitor::CommandLineInfo commandLine = [this] {
        monitor::CommandLineInfo parsed;
        parsed.parse(std::vector<const char*>{"torvo2", "/user:Administrator", passwordSwitch.c_str()});
        return parsed;
    }();
    monitor::testing::WindowSeams scripted{{QRect(0, 0, 1920, 1200)}};
    // Declared before the window, which releases it.
    monitor::testing::FakeVelmora control;
    monitor::Torvo2Dlg window{commandLine, folder.path(), scripted.seams(), scripted.loop};
    std::vector<app::Site> sites;
};

void recorderReports(LiveRig& rig, bool smoke) {
    const int rounds = smoke ? 1 : 7;
    std::vector<double> totals;
    std::vector<double> handlers;
    for (int round = 0; round < rounds; ++round) {
        // Every row as stored before its first report, so that each round writes both reports.
        for (const app::Site& site : rig.sites) {
            app::SiteContainer::getInstance().update(site);
        }
        const velmora::Ref<velmora::ComObject> info = systemInfo();
        std::vector<velmora::Variant> cameras;
        for (int i = 0; i < kSites; ++i) {
            cameras.push_back(cameraInfos(round + 1));
        }
        double total = 0;
        const auto timed = [&](const auto& fire) {
            const Clock::time_point start = Clock::now();
            fire();
            const double seconds = secondsSince(start);
            total += seconds;
            handlers.push_back(seconds * 1e3);
        };
        for (int i = 0; i < kSites; ++i) {
            const app::Site& site = rig.sites[static_cast<std::size_t>(i)];
            const std::string id = site.getId().text();
            // In a recorder's order: its system information comes in the handshake, before the
            // login's answer connects the site (the window keeps it until then).
            timed([&] {
                rig.control.fireLiveSystemInfoReceived(
                    site.getName(), "127.0.0.1", id, static_cast<velmora::ComRemoteSystemInfo*>(info.get()));
            });
            timed([&] { rig.control.fireLiveConnected(site.getName(), "127.0.0.1", id, 0, 0xFFFF); });
            timed([&] {
                rig.control.fireLiveCameraInfoReceived(site.getName(), "127.0.0.1", id,
                                                       cameras[static_cast<std::size_t>(i)]);
            });
        }
        totals.push_back(total * 1e3);
    }
    {
        const app::Site stored = [&rig] {
            app::SiteContainer& table = app::SiteContainer::getInstance();
            foundation::MutexLock lock(table._cacheMutex);
            return *table.find(rig.sites.back().getId());
        }();
        if (stored.getCameraName(0) != "Camera 1 r" + std::to_string(rounds) || stored.getMac().empty()) {
            throw BenchFailure("the reports did not reach the stored row");
        }
    }

    BareSites bare(rig.folder.path() / "app.db");
    std::vector<double> bareTotals;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kSites; ++i) {
            const std::string id = rig.sites[static_cast<std::size_t>(i)].getId().text();
            bare.update(id, "system r" + std::to_string(round));
            bare.update(id, "cameras r" + std::to_string(round));
        }
        bareTotals.push_back(secondsSince(start) * 1e3);
    }
    // The bare rows are no longer the window's: they are not read again.
    const double ours = median(totals);
    const double peer = median(bareTotals);
    const double longest = *std::max_element(handlers.begin(), handlers.end());
    const double p99 = percentile(handlers, 0.99);
    if (smoke) {
        std::printf(
            "recorder reports of %d sites once: window %.1f ms (longest handler %.2f ms), bare %d updates "
            "%.1f ms\n",
            kSites, ours, longest, 2 * kSites, peer);
        return;
    }
    std::printf(
        "recorder reports, %d sites connecting with system and camera information (%d rounds, median "
        "total): window %.1f ms, bare sqlite3 %d row updates %.1f ms: %.2fx (bar <= 1.5x): %s\n",
        kSites, rounds, ours, 2 * kSites, peer, ours / peer, ours / peer <= 1.5 ? "met" : "NOT MET");
    std::printf("  handlers (%zu): p99 %.2f ms, longest %.2f ms (bar p99 <= 50 ms): %s\n", handlers.size(),
                p99, longest, p99 <= 50.0 ? "met" : "NOT MET");
}

void eventStorm(LiveRig& rig, bool smoke) {
    const int rounds = smoke ? 1 : 9;
    const int events = smoke ? 100 : 10000;
    const app::Site stored = [&rig] {
        app::SiteContainer& table = app::SiteContainer::getInstance();
        foundation::MutexLock lock(table._cacheMutex);
        return *table.find(rig.sites.front().getId());
    }();
    const std::string id = stored.getId().text();
    const std::string title = stored.getCameraName(3);
    // The refresh after each title event asks the control a question; the stand-in answers it
    // without logging, so the figure is the window's and not the fake's log growing.
    rig.control.keepCallLog(false);
    std::vector<double> perEvent;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < events; ++i) {
            rig.control.fireLiveCameraTitleReceived(stored.getName(), "127.0.0.1", id, 3, title);
        }
        perEvent.push_back(secondsSince(start) * 1e6 / events);
    }
    rig.control.keepCallLog(true);

    std::map<std::string, std::string> titles;
    {
        app::SiteContainer& table = app::SiteContainer::getInstance();
        foundation::MutexLock lock(table._cacheMutex);
        for (const app::Site& site : rig.sites) {
            titles.emplace(site.getId().text(), table.find(site.getId())->getCameraName(3));
        }
    }
    foundation::Mutex mutex;
    std::vector<double> barePerEvent;
    int same = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < events; ++i) {
            foundation::MutexLock lock(mutex);
            const auto found = titles.find(id);
            same += found != titles.end() && found->second == title ? 1 : 0;
        }
        barePerEvent.push_back(secondsSince(start) * 1e6 / events);
    }
    if (same != rounds * events) {
        throw BenchFailure("the bare lookup did not find the title");
    }
    const double ours = median(perEvent);
    const double peer = median(barePerEvent);
    if (smoke) {
        std::printf("title event storm of %d: window %.3f us an event, bare lookup %.3f us\n", events, ours,
                    peer);
        return;
    }
    std::printf(
        "title event storm, %d unchanged titles (%d rounds, median per event): window %.3f us, bare "
        "std::map lookup under a mutex %.3f us: %.2fx (bar <= 3x): %s\n",
        events, rounds, ours, peer, ours / peer, ours / peer <= 3.0 ? "met" : "NOT MET");
}

// The DVR status of a poll: 16 cameras, sensors and alarms, every mask flipping each poll.
velmora::DvrStatus dvrStatus(int poll) {
    const std::uint32_t mask = poll % 2 == 0 ? 0xFFFFu : 0u;
    velmora::DvrStatus status;
    for (velmora::CountAndMask* column : {&status.cameras, &status.motion, &status.sensors, &status.alarms}) {
        column->count = kCameras;
        column->mask = foundation::BitMask32(mask);
    }
    return status;
}

void dvrPoll(LiveRig& rig, bool smoke) {
    const int rounds = smoke ? 1 : 9;
    const int polls = smoke ? 4 : 400;
    rig.window.resize(1920, 1080);
    rig.window.setToolPanelVisible(true);
    rig.window.onCommand(monitor::commandId(monitor::Command::dvrStatusTab));
    rig.window.show();
    auto* panel = rig.window.findChild<monitor::DvrPanel*>(QStringLiteral("dvrPanel"));
    if (panel == nullptr) {
        throw BenchFailure("no DVR panel");
    }
    panel->setEnabled(true);
    if (!panel->isVisible()) {
        throw BenchFailure("the DVR panel is not shown");
    }
    QApplication::processEvents();
    std::vector<double> perPoll;
    int poll = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < polls; ++i, ++poll) {
            rig.control.setDvrStatus(dvrStatus(poll));
            platform::UiMessage fetch{monitor::messageId(monitor::MainMessage::dvrStatusRequest), 0, 0,
                                      nullptr};
            rig.window.handleMessage(fetch);
            // The indicators ask for their paint; it runs on the loop's next pass.
            QApplication::processEvents();
        }
        perPoll.push_back(secondsSince(start) * 1e6 / polls);
    }

    QWidget bareParent;
    bareParent.resize(320, 520);
    std::vector<QWidget*> bare;
    for (int i = 0; i < kIndicators; ++i) {
        auto* child = new QWidget(&bareParent);  // owned by bareParent
        child->setGeometry(214 + (i / 16) * 21, 146 + (i % 16) * 21, 20, 20);
        child->setAutoFillBackground(true);
        bare.push_back(child);
    }
    bareParent.show();
    QApplication::processEvents();
    std::vector<double> barePerPoll;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < polls; ++i) {
            for (QWidget* child : bare) {
                child->repaint();
            }
            QApplication::processEvents();
        }
        barePerPoll.push_back(secondsSince(start) * 1e6 / polls);
    }
    const double ours = median(perPoll);
    const double peer = median(barePerPoll);
    if (smoke) {
        std::printf("DVR poll: window %.0f us a poll, bare %d repaints %.0f us\n", ours, kIndicators, peer);
        return;
    }
    std::printf(
        "DVR poll, 64 indicators changing (%d rounds of %d, median per poll): window %.0f us, bare "
        "QWidget::repaint of %d widgets %.0f us: %.2fx (bar <= 3x): %s\n",
        rounds, polls, ours, kIndicators, peer, ours / peer, ours / peer <= 3.0 ? "met" : "NOT MET");
}

}  // namespace live_reports

void monitorLive(bool smoke) {
    using namespace live_reports;
    LiveRig rig;
    recorderReports(rig, smoke);
    eventStorm(rig, smoke);
    dvrPoll(rig, smoke);
}

}  // namespace bench
