// The setup dialog beside bare peers doing the same work, in dialogs_bench:
//
// - opening the setup dialog on its four pages over 1000 sites, 1000 favorites, a 2000-step
//   sequence and 100 users (the two system log entries of every opening included), beside a
//   QTabBar, a QTreeWidget of the same two groups of names, a QTreeWidget of the same 2000 step
//   texts and a QListWidget of the same 100 user names; once more with the system log on tmpfs,
//   so that the dialog's own work shows apart from the log's two commits on the disk;
// - ">>" on the sequence page over 1000 sites and 1000 favorites, then "\u25B2" on every other
//   one of the 2000 rows, beside the same 2000 inserts and 1000 moves on a bare QListWidget
//   with insertItem/takeItem;
// - checking a settings file of 21 rows with SettingsFileCheck, beside a bare sqlite3_open_v2
//   read-only and one prepared "SELECT key, value FROM setup" stepped through.
#include "bench/dialogs_setup.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QItemSelection>
#include <QListWidget>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/Sequence.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/Editions.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "bench/support/ScratchFolder.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/SettingsFileCheck.h"
#include "dialogs/SettingsFileSave.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/DisplaySetupPage.h"
#include "dialogs/qt/SequenceSetupPage.h"
#include "dialogs/qt/SettingsPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "dialogs/qt/SystemSetupPage.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Times the setup dialog, the sequence page and the settings file check against plain Qt widgets
// and raw SQLite calls. The benchmarks share one SetupBench, which made() builds on first use,
// before a timing loop starts, and which stays until the program ends. It fills the containers and
// also keeps the same names as plain Qt strings, so both sides of a pair work on equal data.
// registerSetupBenchmarks must run before the benchmark library is told to run, and
// printSetupRatios sets the pairs of kSetupPairs against each other from what the reporter
// collected.
constexpr int kUsers = 100;
constexpr int kSetupRecords = 1000;
// Twice kSetupRecords, one step for each site and each favorite. SetupBench indexes its texts with
// n / 2 for n below kSteps, so a larger value here alone would read past their end.
constexpr int kSteps = 2000;

// Answers for the dialogs with nobody at the screen: each file or folder question returns no
// choice and each message is answered at once, so a benchmark never waits for input.
class SetupBenchSeams final : public monitor::FileChooser, public monitor::MessageBoxes {
public:
    std::optional<std::string> openFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    monitor::MessageAnswer show(monitor::MessageIcon, std::string_view text, std::string_view,
                                monitor::MessageButtons) override {
        // A string_view need not end in a zero byte, so the length is passed along with the
        // pointer.
        std::fprintf(stderr, "dialogs_bench: %.*s\n", static_cast<int>(text.size()), text.data());
        return monitor::MessageAnswer::ok;
    }
};

// 7919 and 1000 share no factor, so n from 0 to 999 gives each number below 1000 exactly once: 0,
// 919, 838 and so on. The names are therefore distinct as well as unsorted.
std::string setupRecordName(int n) {
    // Names out of order, so that the page really sorts.
    return "Recorder " + std::to_string((n * 7919) % kSetupRecords);
}

// Takes the names by value so that a caller finished with its vector can move it in. The order is
// that of the current locale, not of the character codes.
QStringList sortedNames(std::vector<QString> names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return QStringList(names.begin(), names.end());
}

// A folder on tmpfs, removed with everything in it.
struct MemoryFolder {
    MemoryFolder() {
        // A writable array, because mkdtemp replaces the six X's in place with the name it has
        // created.
        char pattern[] = "/dev/shm/dialogs-setup-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
        else
            std::fprintf(stderr, "dialogs_bench: no folder on tmpfs\n");
    }
    ~MemoryFolder() {
        std::error_code ignored;
        // The path stays empty when mkdtemp failed, and then there is nothing to remove. The
        // overload with an error code is used so that a failed removal does not throw out of the
        // destructor.
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    // Two copies would own the same folder, and the first one destroyed would delete it under the
    // other.
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    std::string file(const char* name) const { return path + "/" + name; }

    std::string path;
};

// A system log on tmpfs.
struct MemoryLog {
    MemoryLog() {
        if (!log.open(folder.file("system.log")))
            std::fprintf(stderr, "dialogs_bench: no system log on tmpfs\n");
    }
    // The log is closed here, before the members go. They are destroyed in reverse order, so the
    // folder is removed only after the log object is gone.
    ~MemoryLog() { log.close(); }

    MemoryFolder folder;
    app::SystemLogger log;
};

// A settings store, a system log and a saved settings file in a scratch folder of the build
// tree; 1000 sites, 1000 favorites, a 2000-step sequence and a users table of 100 users on tmpfs,
// as the opening reads them from the containers' caches and their one commit per row would
// only make the set-up slow; the kit's English texts.
struct SetupBench {
    SetupBench() {
        const fs::path kit = fs::path(TORVO_FIXTURES_DIR) / "kit";
        language.init((kit / "lang").string());
        language.setLanguage(app::LanguageIdentifier::kFallbackLcid);
        setup.open(file("setup.db"));
        // Users, sites, favorites and the filled sequence share this one database file.
        // emptySequences gets a file of its own, otherwise it would open onto the 2000 steps
        // stored here.
        const std::string data = tables.file("app.db");
        // The chain stops at the first open that fails, so the containers after it are left
        // unopened. The failure is only reported, and the constructor goes on.
        if (!users.open(data) || !systemLog.open(file("system.log")) || !sites.open(data) ||
            !favorites.open(data) || !sequences.open(data) || !emptySequences.open(tables.file("empty.db"))) {
            std::fprintf(stderr, "dialogs_bench: the setup tables cannot be opened in %s\n",
                         folder.path.c_str());
        }
        users.addDefaultAdministrator("Administrator");
        // Starts at 1 because the administrator is already the first of the 100 users. 37 and 100
        // share no factor, so the 99 names are distinct: n = 1 gives "User 37" and n = 3 gives
        // "User 11".
        for (int n = 1; n < kUsers; ++n) {
            auto user = std::make_unique<app::User>();
            user->setName("User " + std::to_string(n * 37 % kUsers));
            user->setAuthority(app::User::kRemoteLive);
            // The name is copied out before the user is moved into the container, since the
            // pointer is null afterwards. The sites and favorites below are handled in the same
            // order, with their ids read first too.
            userNames.push_back(QString::fromStdString(user->getName()));
            users.add(std::move(user));
        }
        userNames.push_back(QStringLiteral("Administrator"));
        std::vector<QString> siteTexts;
        std::vector<QString> favoriteTexts;
        std::vector<app::Sequence> steps;
        for (int n = 0; n < kSetupRecords; ++n) {
            auto site = std::make_unique<app::Site>();
            site->setName(setupRecordName(n));
            // The remainder keeps the last part of the address between 0 and 249, so each address
            // is shared by four sites.
            site->setAddress("192.0.2." + std::to_string(n % 250));
            // Sites and favorites alternate in the sequence: step 2n is site n and step 2n + 1 is
            // favorite n.
            steps.emplace_back(app::Sequence::kSite, site->getId());
            siteTexts.push_back(QString::fromStdString(site->getName()));
            sites.add(std::move(site));
            auto favorite = std::make_unique<app::Favorite>();
            favorite->setName("Favorite " + setupRecordName(n));
            steps.emplace_back(app::Sequence::kFavorite, favorite->getId());
            favoriteTexts.push_back(QString::fromStdString(favorite->getName()));
            favorites.add(std::move(favorite));
        }
        // The whole sequence is handed over in one call, once all the ids are known.
        sequences.setAll(steps);
        // Repeats the alternation of the steps as texts: row 4 is siteTexts[2] and row 5 is
        // favoriteTexts[2]. This has to come before the two vectors are moved into sortedNames
        // below, which leaves them without their names.
        for (int n = 0; n < kSteps; ++n)
            stepNames.push_back(n % 2 == 0 ? siteTexts[static_cast<std::size_t>(n / 2)]
                                           : favoriteTexts[static_cast<std::size_t>(n / 2)]);
        siteNames = sortedNames(std::move(siteTexts));
        favoriteNames = sortedNames(std::move(favoriteTexts));
        // Writes the file that SettingsFileRead and BareSqliteRead both open.
        dialogs::saveSettingsFile(setup, file("saved.db"));
    }
    ~SetupBench() {
        users.close();
        sites.close();
        favorites.close();
        sequences.close();
        emptySequences.close();
        systemLog.close();
    }

    std::string file(const char* name) const { return folder.path + "/" + name; }
    const app::StringTable& texts() const { return language.getStringTable(); }

    // The caller picks the sequence container: the filled one for opening the dialog, the empty
    // one for the page that adds its own rows.
    dialogs::SetupPageServices pageServices(app::SequenceContainer& steps) {
        return {setup, texts(), seams, monitors, product, language, fonts, sites, favorites, steps};
    }

    // Builds the four pages anew and moves them into a new dialog, which the caller owns. The log
    // is a parameter so that the same fixture serves both the log on the disk and the one on
    // tmpfs.
    std::unique_ptr<dialogs::SetupDialog> open(app::SystemLogger& log) {
        const dialogs::SetupPageServices services = pageServices(sequences);
        dialogs::SetupPages pages;
        pages.system = std::make_unique<dialogs::SystemSetupPage>(services);
        pages.display = std::make_unique<dialogs::DisplaySetupPage>(services);
        pages.sequence = std::make_unique<dialogs::SequenceSetupPage>(services);
        pages.user = std::make_unique<dialogs::AuthoritySetupPage>(
            dialogs::UserDialogServices{users, texts(), oem, seams});
        return std::make_unique<dialogs::SetupDialog>(
            std::move(pages), dialogs::SetupDialogServices{setup, log, texts(), seams, seams});
    }

    // The member order matters. Several members are built from earlier ones: setup from defaults,
    // secrets from tables, sites from secrets and product from oem. Destruction runs backwards, so
    // the two folders, being first, are removed after everything that keeps files in them.
    ScratchFolder folder{"dialogs-setup-bench"};
    MemoryFolder tables;
    app::LanguageIdentifier language;
    app::SetupDefaults defaults;
    app::Setup setup{defaults};
    app::SiteSecrets secrets{tables.file("site.key")};
    app::SiteContainer sites{secrets};
    app::FavoriteContainer favorites;
    app::SequenceContainer sequences;
    app::SequenceContainer emptySequences;
    app::UserContainer users{app::PasswordCost::minimum()};
    app::SystemLogger systemLog;
    app::OemBLANK11 oem{app::Program::Monitoring};
    app::MultiMonitor monitors{std::make_unique<app::QtScreenProvider>()};
    dialogs::ProductInfo product{oem, dialogs::ProductInfo::processInputs()};
    app::FontFactory fonts;
    SetupBenchSeams seams;
    std::vector<QString> userNames;
    std::vector<QString> stepNames;  // the stored sequence's rows in order
    QStringList siteNames;           // sorted as the page's tree shows them
    QStringList favoriteNames;
};

SetupBench& made() {
    // Built by whichever benchmark asks first and then reused, so the cost of filling the tables
    // is paid once and outside the timed loops.
    static SetupBench bench;
    return bench;
}

void SetupDialogOpen(benchmark::State& state) {
    SetupBench& bench = made();
    for (auto _ : state) {
        // The dialog is destroyed at the end of each pass, so the timing covers taking it down as
        // well as building it.
        std::unique_ptr<dialogs::SetupDialog> dialog = bench.open(bench.systemLog);
        benchmark::DoNotOptimize(dialog.get());
    }
}

void SetupDialogOpenLogOnTmpfs(benchmark::State& state) {
    SetupBench& bench = made();
    MemoryLog memory;
    for (auto _ : state) {
        std::unique_ptr<dialogs::SetupDialog> dialog = bench.open(memory.log);
        benchmark::DoNotOptimize(dialog.get());
    }
}

void BareSetupWidgets(benchmark::State& state) {
    SetupBench& bench = made();
    for (auto _ : state) {
        // The window owns the widgets created below and deletes them at the end of the pass, so
        // their removal is timed just as the dialog's is.
        QWidget window;
        auto* tabs = new QTabBar(&window);
        for (const char* tab : {"System", "Display", "Sequence", "User"})
            tabs->addTab(QString::fromLatin1(tab));
        auto* tree = new QTreeWidget(&window);
        tree->setHeaderHidden(true);
        // The lists are passed as pointers, which spares a copy of the list objects. Their names
        // are already sorted, so the tree needs no sort of its own.
        for (const auto& [group, names] :
             {std::pair{"Site", &bench.siteNames}, {"Favorite", &bench.favoriteNames}}) {
            auto* top = new QTreeWidgetItem(tree, {QString::fromLatin1(group)});
            for (const QString& name : *names)
                new QTreeWidgetItem(top, {name});
        }
        auto* steps = new QTreeWidget(&window);
        steps->setHeaderHidden(true);
        steps->setRootIsDecorated(false);
        for (const QString& name : bench.stepNames)
            new QTreeWidgetItem(steps, {name});
        auto* list = new QListWidget(&window);
        for (const QString& name : bench.userNames)
            list->addItem(name);
        // The user names were collected unsorted, so this list is sorted once after it is filled.
        list->sortItems();
        benchmark::DoNotOptimize(list);
    }
}

// Every other row of count, from row 1 on.
std::vector<int> everyOtherRow(int count) {
    std::vector<int> rows;
    for (int row = 1; row < count; row += 2)
        rows.push_back(row);
    return rows;
}

void SequenceAddAllMoveUp(benchmark::State& state) {
    SetupBench& bench = made();
    // Made once, outside the loop, so building the page is not part of the figure.
    dialogs::SequenceSetupPage page(bench.pageServices(bench.emptySequences));
    const std::vector<int> rows = everyOtherRow(kSteps);
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the list left by the pass before, untimed, so that each pass adds to an empty
        // list.
        page.removeAll();
        state.ResumeTiming();
        page.addAll();
        state.PauseTiming();
        // The ranges are gathered first and applied in one select call, so the selection model
        // changes once rather than 1000 times. This stays untimed because the bare list has no
        // selection to make.
        QItemSelection selection;
        for (int row : rows)
            selection.select(page.list()->model()->index(row, 0), page.list()->model()->index(row, 0));
        // ClearAndSelect drops whatever was selected before, so moveUp sees only the odd rows.
        page.list()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        state.ResumeTiming();
        page.moveUp();
        benchmark::DoNotOptimize(page.list()->model()->rowCount());
    }
}

void BareListInsertMove(benchmark::State& state) {
    SetupBench& bench = made();
    QListWidget list;
    const std::vector<int> rows = everyOtherRow(kSteps);
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
        int row = 0;
        for (const QStringList* names : {&bench.siteNames, &bench.favoriteNames}) {
            for (const QString& name : *names)
                list.insertItem(row++, name);
        }
        // Taking a row out and putting it back one higher leaves all later rows where they were,
        // so the row numbers prepared beforehand stay right: 1 goes to 0, then 3 goes to 2, up to
        // 1999.
        for (int moved : rows) {
            // takeItem hands the item to the caller, and insertItem gives it back to the list, so
            // no item is created or freed by a move.
            QListWidgetItem* item = list.takeItem(moved);
            list.insertItem(moved - 1, item);
        }
        benchmark::DoNotOptimize(list.count());
    }
}

void SettingsFileRead(benchmark::State& state) {
    // Calling made() here also makes sure that the file has been written before the loop opens it.
    const std::string path = made().file("saved.db");
    for (auto _ : state) {
        const dialogs::SettingsFileCheck check(path);
        benchmark::DoNotOptimize(check.rows().accepted.data());
    }
}

void BareSqliteRead(benchmark::State& state) {
    const std::string path = made().file("saved.db");
    for (auto _ : state) {
        sqlite3* database = nullptr;
        sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, "SELECT key, value FROM setup;", -1, &statement, nullptr);
        std::int64_t sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Both columns are read and added up, so that fetching them is part of the work and
            // the result cannot be dropped.
            sum += sqlite3_column_int64(statement, 1) + sqlite3_column_bytes(statement, 0);
        }
        // The statement goes first: sqlite3_close refuses to close a connection that still has an
        // unfinalized statement.
        sqlite3_finalize(statement);
        sqlite3_close(database);
        benchmark::DoNotOptimize(sum);
    }
}

// The names are spelled as in registerSetupBenchmarks. Both ways of opening the dialog are set
// against the same bare peer.
constexpr BenchPair kSetupPairs[] = {{"SetupDialogOpen", "BareSetupWidgets", 0.5},
                                     {"SetupDialogOpenLogOnTmpfs", "BareSetupWidgets", 0.5},
                                     {"SequenceAddAllMoveUp", "BareListInsertMove", 0.3},
                                     {"SettingsFileRead", "BareSqliteRead", 0.5}};

}  // namespace

void registerSetupBenchmarks(bool smoke) {
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"SetupDialogOpen", SetupDialogOpen},       {"SetupDialogOpenLogOnTmpfs", SetupDialogOpenLogOnTmpfs},
        {"BareSetupWidgets", BareSetupWidgets},     {"SequenceAddAllMoveUp", SequenceAddAllMoveUp},
        {"BareListInsertMove", BareListInsertMove}, {"SettingsFileRead", SettingsFileRead},
        {"BareSqliteRead", BareSqliteRead},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kMicrosecond);
        if (smoke) {
            // A fixed count replaces the library's own search for a long enough run, so a smoke
            // run makes just two passes of each benchmark.
            registered->Iterations(2);
        }
    }
}

void printSetupRatios(const PairReporter& reporter) {
    reporter.printRatios(kSetupPairs, 25, 18, "the bare peer's rate");
}

}  // namespace bench
