// The connection choices beside bare Qt widgets doing the same work (see DialogsConnect.h):
//
// - opening the connection dialog in live mode, its sites and favorites pages filled and sorted
//   from 1000 cached sites and 1000 cached favorites, beside a QTreeWidget per page filled with
//   the same rows and sorted by sortItems;
// - opening the favorite dialog, its 64 slots and a site list of 1000 names, beside a
//   QTableWidget of 64 rows and a QComboBox of 1000 items;
// - formatSize in both forms and formatPeriod, in ns each.
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/StringTable.h"
#include "app/User.h"
#include "app/oem/Editions.h"
#include "bench/DialogsConnect.h"
#include "dialogs/LocalStorageListing.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "dialogs/qt/FavoriteSetupDialog.h"
#include "tools/dialog_gallery/QuietSeams.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
// Sets both the number of rows and the modulus in recordName. The factor 7919 gives distinct names
// only while it shares no divisor with this count.
constexpr int kRecords = 1000;

// Steps through the numbers by 919 modulo 1000: n = 0, 1, 2, 3 gives 0, 919, 838, 757. As 7919 and
// 1000 have no common factor, each number from 0 to 999 comes up once and no two records share a
// name. The largest product, 999 * 7919 = 7,911,081, fits an int.
std::string recordName(int n) {
    // Names out of order, so that both sides really sort.
    return "Recorder " + std::to_string((n * 7919) % kRecords);
}

// 1000 sites and 1000 favorites in a data file of a temporary folder, made once.
struct Tables {
    Tables() : folder(makeFolder()), secrets((folder / "site.key").string()) {
        const std::string data = (folder / "app.db").string();
        // Both containers open the same file. A failure ends the process, since timings over empty
        // tables would mean nothing.
        if (!sites.open(data) || !favorites.open(data))
            std::abort();
        for (int n = 0; n < kRecords; ++n) {
            auto site = std::make_unique<app::Site>();
            site->setName(recordName(n));
            // The last part runs from 0 to 249, so each address is shared by four sites; only the
            // names are unique.
            site->setAddress("192.0.2." + std::to_string(n % 250));
            site->setDescription("Entrance");
            sites.add(std::move(site));
            auto favorite = std::make_unique<app::Favorite>();
            favorite->setName("Favorite " + recordName(n));
            favorite->setDescription("Four cameras");
            favorites.add(std::move(favorite));
        }
        texts.parse("[IDS_NA]\n\"N/A\"\n");
    }
    // The containers are closed before the folder that holds their data file is deleted.
    ~Tables() {
        sites.close();
        favorites.close();
        // The error_code overload keeps remove_all from throwing on a file system error, which
        // inside a destructor would terminate the program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static fs::path makeFolder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dialogs-connect-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        return pattern;
    }

    // Built on the first call and shared by the benchmarks after that. They call it ahead of their
    // loops, so filling the tables is never timed.
    static Tables& get() {
        static Tables tables;
        return tables;
    }

    // Members are initialised in the order they are declared: the folder has to exist before
    // secrets takes a path in it, and secrets before sites is built on it.
    fs::path folder;
    app::SiteSecrets secrets;
    app::SiteContainer sites{secrets};
    app::FavoriteContainer favorites;
    app::StringTable texts;
    app::OemBLANK11 oem{app::Program::Monitoring};
    gallery::QuietSeams seams;
};

// Each iteration times the dialog's construction and its destruction, as the dialog goes out of
// scope at the end of the loop body. The bare trees are built and destroyed inside their loop in
// the same way.
void ConnectionDialogOpen(benchmark::State& state) {
    Tables& tables = Tables::get();
    for (auto _ : state) {
        // The one seams object fills three of the dialog's parameters, and the lambda grants all
        // rights.
        dialogs::ConnectionDialog dialog(0, {tables.sites,
                                             tables.favorites,
                                             tables.texts,
                                             tables.oem,
                                             tables.seams,
                                             tables.seams,
                                             tables.seams,
                                             nullptr,
                                             {},
                                             [] { return app::User::kAllRights; },
                                             {},
                                             {}});
        benchmark::DoNotOptimize(&dialog);
    }
}

void BareSortedTrees(benchmark::State& state) {
    Tables& tables = Tables::get();
    for (auto _ : state) {
        QTreeWidget sitesTree;
        sitesTree.setColumnCount(3);
        QTreeWidget favoritesTree;
        favoritesTree.setColumnCount(2);
        {
            // The cache is read directly, so its mutex is held for the whole walk. The block ends
            // the lock before the sorting starts.
            foundation::MutexLock lock(tables.sites._cacheMutex);
            for (const auto& [id, site] : tables.sites._cache) {
                // Passing the tree as parent appends the item and gives the tree ownership, so the
                // items are freed with the tree in each iteration.
                auto* item = new QTreeWidgetItem(&sitesTree);
                item->setText(0, QString::fromStdString(site->getName()));
                item->setText(1, QString::fromStdString(site->getAddress()));
                item->setText(2, QString::fromStdString(site->getDescription()));
            }
        }
        {
            foundation::MutexLock lock(tables.favorites._cacheMutex);
            for (const auto& [id, favorite] : tables.favorites._cache) {
                auto* item = new QTreeWidgetItem(&favoritesTree);
                item->setText(0, QString::fromStdString(favorite->getName()));
                item->setText(1, QString::fromStdString(favorite->getDescription()));
            }
        }
        // Sorting once after the fill avoids placing each row in order as it is inserted. Names
        // compare as text, so "Recorder 10" comes before "Recorder 2".
        sitesTree.sortItems(0, Qt::AscendingOrder);
        favoritesTree.sortItems(0, Qt::AscendingOrder);
        benchmark::DoNotOptimize(&sitesTree);
    }
}

void FavoriteDialogOpen(benchmark::State& state) {
    Tables& tables = Tables::get();
    // One favorite, made outside the loop, is handed to the dialog of every iteration.
    app::Favorite favorite;
    for (auto _ : state) {
        dialogs::FavoriteSetupDialog dialog(favorite, true,
                                            {tables.sites, tables.favorites, tables.texts, tables.seams});
        benchmark::DoNotOptimize(&dialog);
    }
}

void BareTableAndCombo(benchmark::State& state) {
    Tables& tables = Tables::get();
    for (auto _ : state) {
        QTableWidget table(64, 4);
        for (int row = 0; row < 64; ++row) {
            // setItem passes ownership to the table. Columns 0 and 3 stay without items, so a
            // table costs 128 items.
            table.setItem(row, 1, new QTableWidgetItem(QString::number(row + 1)));
            table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("N/A")));
        }
        QComboBox combo;
        // Declared after the combo box, the lock is released at the end of each iteration before
        // the combo box is destroyed.
        foundation::MutexLock lock(tables.sites._cacheMutex);
        for (const auto& [id, site] : tables.sites._cache)
            combo.addItem(QString::fromStdString(site->getName()));
        benchmark::DoNotOptimize(&combo);
    }
}

// One iteration formats the size in both forms, so the reported time covers the two calls
// together.
void FormatSize(benchmark::State& state) {
    std::uint64_t bytes = 1'500'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dialogs::formatSize(bytes, dialogs::SizeForm::oneDecimal));
        benchmark::DoNotOptimize(dialogs::formatSize(bytes, dialogs::SizeForm::whole));
        // A new value each time keeps the compiler from reusing one result for a constant input.
        bytes += 997;
    }
}

void FormatPeriod(benchmark::State& state) {
    const foundation::DateTime from(2026, 11, 12, 6, 0, 0);
    const foundation::DateTime to(2026, 11, 12, 18, 30, 15);
    for (auto _ : state)
        benchmark::DoNotOptimize(dialogs::formatPeriod(from, to, 0, 0));
}

// The names must match the strings given to RegisterBenchmark below. FormatSize and FormatPeriod
// have no bare peer and are printed as plain times instead.
constexpr BenchPair kConnectPairs[] = {{"ConnectionDialogOpen", "BareSortedTrees", 0.5},
                                       {"FavoriteDialogOpen", "BareTableAndCombo", 0.5}};

}  // namespace

// Has to run before RunSpecifiedBenchmarks, which runs only what is registered by then.
void registerConnectBenchmarks(bool smoke) {
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"ConnectionDialogOpen", ConnectionDialogOpen},
        {"BareSortedTrees", BareSortedTrees},
        {"FavoriteDialogOpen", FavoriteDialogOpen},
        {"BareTableAndCombo", BareTableAndCombo},
        {"FormatSize", FormatSize},
        {"FormatPeriod", FormatPeriod},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kNanosecond);
        // A fixed count replaces the library's own search for a long enough run, so a smoke run
        // ends quickly and its times say little.
        if (smoke)
            registered->Iterations(3);
    }
}

void printConnectRatios(const PairReporter& reporter) {
    reporter.printRatios(kConnectPairs, 20, 17, "the bare widgets' rate");
    const auto size = reporter.time("FormatSize");
    const auto period = reporter.time("FormatPeriod");
    // Both times are needed for the line; if either is missing, nothing is printed.
    if (size && period)
        std::printf("formatSize: %.0f ns for both forms, formatPeriod: %.0f ns\n", *size, *period);
}

}  // namespace bench
