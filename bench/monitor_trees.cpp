// The site tree at 1000 sites of 16 cameras, offscreen, each figure beside its peer in the same
// run:
//  - SiteTreeBox::fill, then 1000 update notices (a title change each), beside a bare
//    QTreeWidget given the same 17,000 texts and the same updates;
//  - findItem of the last root item, the linear walk every notice makes, in microseconds.
#include "bench/MonitorTrees.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "bench/support/Rounds.h"
#include "monitor/qt/SiteTreeBox.h"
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

    // The last root in sorted order: the longest walk.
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
}

}  // namespace bench
