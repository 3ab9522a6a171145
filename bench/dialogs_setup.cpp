// The setup dialog beside bare peers doing the same work, in dialogs_bench:
//
// - opening the setup dialog over a users table of 100 users (the user page sorted by name, the
//   two system log entries of every opening), beside a bare QTabBar and a QListWidget filled
//   with the same 100 names;
// - checking a settings file of 21 rows with SettingsFileCheck, beside a bare sqlite3_open_v2
//   read-only and one prepared "SELECT key, value FROM setup" stepped through.
#include "bench/dialogs_setup.h"

#include <sqlite3.h>

#include <QListWidget>
#include <QTabBar>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/Editions.h"
#include "bench/support/ScratchFolder.h"
#include "dialogs/SettingsFileCheck.h"
#include "dialogs/SettingsFileSave.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "monitor/FileChooser.h"
#include "monitor/MessageBoxes.h"

namespace bench {
namespace {

constexpr int kUsers = 100;

class SetupBenchSeams final : public monitor::FileChooser, public monitor::MessageBoxes {
public:
    std::optional<std::string> openFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    monitor::MessageAnswer show(monitor::MessageIcon, std::string_view text, std::string_view,
                                monitor::MessageButtons) override {
        std::fprintf(stderr, "dialogs_bench: %.*s\n", static_cast<int>(text.size()), text.data());
        return monitor::MessageAnswer::ok;
    }
};

// A settings store, a users table of 100 users, a system log and a saved settings file, in a
// scratch folder of the build tree.
struct SetupBench {
    SetupBench() {
        setup.open(file("setup.db"));
        if (!users.open(file("app.db")) || !systemLog.open(file("system.log"))) {
            std::fprintf(stderr, "dialogs_bench: the setup tables cannot be opened in %s\n",
                         folder.path.c_str());
        }
        users.addDefaultAdministrator("Administrator");
        for (int n = 1; n < kUsers; ++n) {
            auto user = std::make_unique<app::User>();
            user->setName("User " + std::to_string(n * 37 % kUsers));
            user->setAuthority(app::User::kRemoteLive);
            names.push_back(QString::fromStdString(user->getName()));
            users.add(std::move(user));
        }
        names.push_back(QStringLiteral("Administrator"));
        monitor::saveSettingsFile(setup, file("saved.db"));
        texts.parse(
            "[IDS_SETUP]\n\"Setup\"\n[IDS_SYSTEM]\n\"System\"\n[IDS_DISPLAY]\n\"Display\"\n"
            "[IDS_SEQUENCE]\n\"Sequence\"\n[IDS_USER]\n\"User\"\n[IDS_AUTHORITY]\n\"Rights\"\n");
    }

    std::string file(const char* name) const { return folder.path + "/" + name; }

    std::unique_ptr<monitor::SetupDialog> open() {
        return std::make_unique<monitor::SetupDialog>(
            monitor::SetupPages{nullptr, nullptr, nullptr,
                                std::make_unique<monitor::AuthoritySetupPage>(
                                    monitor::UserDialogServices{users, texts, oem, seams})},
            monitor::SetupDialogServices{setup, systemLog, texts, seams, seams});
    }

    ScratchFolder folder{"dialogs-setup-bench"};
    app::SetupDefaults defaults;
    app::Setup setup{defaults};
    app::UserContainer users{app::PasswordCost::minimum()};
    app::SystemLogger systemLog;
    app::StringTable texts;
    app::OemBLANK11 oem{app::Program::Monitoring};
    SetupBenchSeams seams;
    std::vector<QString> names;
};

SetupBench& made() {
    static SetupBench bench;
    return bench;
}

void SetupDialogOpen(benchmark::State& state) {
    SetupBench& bench = made();
    for (auto _ : state) {
        std::unique_ptr<monitor::SetupDialog> dialog = bench.open();
        benchmark::DoNotOptimize(dialog.get());
    }
}

void BareUserList(benchmark::State& state) {
    SetupBench& bench = made();
    for (auto _ : state) {
        QWidget window;
        auto* tabs = new QTabBar(&window);
        for (const char* tab : {"System", "Display", "Sequence", "User"})
            tabs->addTab(QString::fromLatin1(tab));
        auto* list = new QListWidget(&window);
        for (const QString& name : bench.names)
            list->addItem(name);
        list->sortItems();
        benchmark::DoNotOptimize(list);
    }
}

void SettingsFileRead(benchmark::State& state) {
    const std::string path = made().file("saved.db");
    for (auto _ : state) {
        const monitor::SettingsFileCheck check(path);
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
            sum += sqlite3_column_int64(statement, 1) + sqlite3_column_bytes(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close(database);
        benchmark::DoNotOptimize(sum);
    }
}

constexpr BenchPair kSetupPairs[] = {{"SetupDialogOpen", "BareUserList", 0.5},
                                     {"SettingsFileRead", "BareSqliteRead", 0.5}};

}  // namespace

void registerSetupBenchmarks(bool smoke) {
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"SetupDialogOpen", SetupDialogOpen},
        {"BareUserList", BareUserList},
        {"SettingsFileRead", SettingsFileRead},
        {"BareSqliteRead", BareSqliteRead},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kMicrosecond);
        if (smoke) {
            registered->Iterations(2);
        }
    }
}

void printSetupRatios(const PairReporter& reporter) {
    reporter.printRatios(kSetupPairs, 16, 14, "the bare peer's rate");
}

}  // namespace bench
