// The site tree at 1000 sites of 16 cameras, offscreen, each figure beside its peer in the same
// run:
//  - SiteTreeBox::fill, then 1000 update notices (a title change each), beside a bare
//    QTreeWidget given the same 17,000 texts and the same updates;
//  - findItem of the last root item, the lookup every notice makes, in microseconds;
//  - the lateness of the window's 10 ms timer while a discovery resolve times out (the fake
//    library never answers), beside the same timer with no resolve running, p99.
#include "bench/MonitorTrees.h"

#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "bench/support/Rounds.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/SiteTreeBox.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "tests/monitor/FakeDnsSd.h"
#include "tests/support/TemporaryFolder.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSites = 1000;
constexpr int kCameras = 16;

QString rootText(const app::Site& site) {
    return QString::fromStdString(site.getName() + " (" + site.getAddress() + ")");
}

// The bare peer: the same roots and children, the same text changes.
void bareFillAndUpdate(QTreeWidget& tree, const std::vector<app::Site>& sites,
                       const std::vector<app::Site>& renamed) {
    tree.clear();
    for (const app::Site& site : sites) {
        auto* root = new QTreeWidgetItem(&tree, QStringList(rootText(site)));  // owned by the tree
        for (int camera = 0; camera < kCameras; ++camera) {
            new QTreeWidgetItem(root, QStringList(QString::fromStdString(site.getCameraName(camera))));
        }
    }
    tree.sortItems(0, Qt::AscendingOrder);
    for (std::size_t i = 0; i < renamed.size(); ++i) {
        QTreeWidgetItem* root = tree.topLevelItem(static_cast<int>(i));
        root->setText(0, rootText(renamed[i]));
        for (int camera = 0; camera < root->childCount(); ++camera) {
            root->child(camera)->setText(0, QString::fromStdString(renamed[i].getCameraName(camera)));
        }
    }
}

// The lateness of each tick of a 10 ms timer beyond its period, in milliseconds, while run runs.
std::vector<double> timerLateness(const std::function<void()>& run) {
    std::vector<double> late;
    QTimer timer;
    Clock::time_point last = Clock::now();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - last).count() - 10.0));
        last = now;
    });
    timer.start(10);
    last = Clock::now();
    run();
    return late;
}

// The window's timer during a resolve that runs all its passes, and with nothing running as long.
void resolveLatency(bool smoke) {
    const std::chrono::milliseconds pass(smoke ? 2 : 100);
    monitor::testing::FakeDnsSd fake;
    monitor::QtDiscovery discovery(std::make_unique<monitor::Zeroconf>(monitor::testing::FakeDnsSd::table()),
                                   pass);
    if (!discovery.start()) {
        throw BenchFailure("discovery did not start over the fake library");
    }
    fake.announce({{monitor::dnssd::kDNSServiceFlagsAdd, 1, "Silent"}});
    if (!discovery.browser().processResult() || discovery.browser().found().size() != 1) {
        throw BenchFailure("the fake announcement was not found");
    }
    monitor::ZeroconfService& silent = *discovery.browser().found()[0];
    bool resolved = true;
    Clock::time_point start = Clock::now();
    const std::vector<double> during = timerLateness([&] { resolved = silent.resolve(); });
    const double resolveSeconds = secondsSince(start);
    if (resolved) {
        throw BenchFailure("a resolve without an answer succeeded");
    }
    const std::vector<double> idle = timerLateness([&] {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(resolveSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    });
    const double p99 = percentile(during, 0.99);
    std::printf(
        "TREES window timer (10 ms) during a resolve that times out (%.2f s, %zu ticks): lateness p99 "
        "%.2f ms, with no resolve (%zu ticks) %.2f ms (bar <= 20 ms): %s\n",
        resolveSeconds, during.size(), p99, idle.size(), percentile(idle, 0.99),
        !during.empty() && p99 <= 20.0 ? "met" : "NOT MET");
}

}  // namespace

void monitorTrees(bool smoke) {
    const int rounds = smoke ? 1 : 5;
    const int sites = smoke ? 50 : kSites;
    const int lookups = smoke ? 10 : 2000;

    foundation::testing::TemporaryFolder folder("torvo-bench");
    app::SiteSecrets secrets((folder.path() / "key" / "site.key").string());
    app::SiteContainer table(secrets);
    if (!table.open((folder.path() / "app.db").string())) {
        throw BenchFailure("the sites table did not open");
    }
    std::vector<app::Site> stored;
    for (int i = 0; i < sites; ++i) {
        auto site = std::make_unique<app::Site>();
        site->setName("Site " + std::to_string(i));
        site->setAddress("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
        site->setCounts(kCameras, 16, 16, 16);
        stored.push_back(*site);
        if (!table.add(std::move(site))) {
            throw BenchFailure("a site was not stored");
        }
    }
    std::vector<app::Site> renamed = stored;
    for (app::Site& site : renamed) {
        site.setName(site.getName() + " renamed");
    }

    monitor::SiteTreeBox tree(table);
    QTreeWidget bare;
    std::vector<double> treeSeconds;
    std::vector<double> bareSeconds;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        tree.fill();
        for (const app::Site& site : renamed) {
            tree.onDatabaseChanged(1, site);
        }
        treeSeconds.push_back(secondsSince(start));
        start = Clock::now();
        bareFillAndUpdate(bare, stored, renamed);
        bareSeconds.push_back(secondsSince(start));
    }
    if (tree.topLevelItemCount() != sites || tree.findItem(renamed.back().getId()) == nullptr ||
        tree.findItem(renamed.back().getId())->text(0) != rootText(renamed.back())) {
        throw BenchFailure("the tree does not show the renamed sites");
    }
    const double treeMs = median(treeSeconds) * 1e3;
    const double bareMs = median(bareSeconds) * 1e3;
    const double ratio = treeMs / bareMs;
    std::printf(
        "TREES fill of %d sites x %d cameras and %d update notices: SiteTreeBox %.1f ms, bare QTreeWidget "
        "%.1f ms: %.2fx (bar <= 2x): %s\n",
        sites, kCameras, sites, treeMs, bareMs, ratio, ratio <= 2.0 ? "met" : "NOT MET");

    // The last root in sorted order, which a walk of the roots would reach last.
    const foundation::UniqueID last = monitor::RecordTreeBox::recordIdOf(*tree.topLevelItem(sites - 1));
    std::vector<double> perLookup;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < lookups; ++i) {
            if (tree.findItem(last) == nullptr) {
                throw BenchFailure("findItem lost the last site");
            }
        }
        perLookup.push_back(secondsSince(start) * 1e6 / lookups);
    }
    const double lookupUs = median(perLookup);
    std::printf("TREES findItem at %d sites (the last root): %.1f us a notice (bar <= 1000 us): %s\n", sites,
                lookupUs, lookupUs <= 1000.0 ? "met" : "NOT MET");
    resolveLatency(smoke);
}

}  // namespace bench
