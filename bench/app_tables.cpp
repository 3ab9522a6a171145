// The data tables beside bare SQLite and libsodium calls doing the same work on the same rows,
// on files in a folder of the build tree (the file system the programs' application folder
// would be on; SQLite's defaults: rollback journal, synchronous FULL):
//   - opening and caching 1000 sites and 1000 favorites / stepping SELECT * over the same rows;
//   - SystemLogger::log at the cap / prepared BEGIN, DELETE, INSERT, COMMIT on a like file;
//   - Authorizer::login at the real cost / crypto_pwhash_str_verify of the same hash;
//   - SiteContainer::add (seal, insert, commit) / a prepared insert of a like row in its own
//     transaction.
// Afterwards it prints the bytes the caches hold with 1000 sites, 1000 favorites and 10,000
// system-log rows.
//
//   app_tables [benchmark flags]    app_tables --smoke
// --smoke runs every part once on a few rows and checks only that it works.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Authorizer.h"
#include "app/FavoriteContainer.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "foundation/Exception.h"
#include "foundation/UniqueID.h"

namespace {

using namespace app;

// A folder of this run's own under the build tree, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = std::string(TORVO_APP_BENCH_DIR) + "/app_tables-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp " + pattern);
        }
        _path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

BenchFolder& folder() {
    static BenchFolder instance;
    return instance;
}

SiteSecrets& secrets() {
    static SiteSecrets instance(folder().file("key/site.key"));
    return instance;
}

std::unique_ptr<Site> sampleSite(int n) {
    auto site = std::make_unique<Site>();
    site->setName("Recorder " + std::to_string(n));
    site->setAddress("192.0.2." + std::to_string(n % 250));
    site->setDescription("Warehouse, north gate");
    site->setMac("00:11:22:33:44:55");
    site->setPorts(9000, 9001, 9002);
    site->setAccount("admin", "pass-1234", true);
    return site;
}

// Copies the table's one row until it holds rows rows, each under a new identifier, in one
// transaction.
void multiply(sqlite3* db, const char* table, int rows) {
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, (std::string("CREATE TEMP TABLE one AS SELECT * FROM ") + table + ";").c_str(), nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* rename = nullptr;
    sqlite3_prepare_v2(db, "UPDATE one SET id = ?1;", -1, &rename, nullptr);
    const std::string copy = std::string("INSERT INTO ") + table + " SELECT * FROM one;";
    for (int i = 1; i < rows; ++i) {
        const std::string id = foundation::UniqueID().text();
        sqlite3_bind_text(rename, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(rename);
        sqlite3_reset(rename);
        sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(rename);
    sqlite3_exec(db, "DROP TABLE one; COMMIT;", nullptr, nullptr, nullptr);
}

// app.db with 1000 sites and 1000 favorites (a password on every site), made once.
const std::string& filledDataFile(int rows) {
    static std::string path;
    if (path.empty()) {
        path = folder().file("filled.db");
        {
            SiteContainer sites(secrets(), rows);
            FavoriteContainer favorites(rows);
            sites.open(path);
            favorites.open(path);
            foundation::MutexLock siteLock(sites._cacheMutex);
            foundation::MutexLock favoriteLock(favorites._cacheMutex);
            sites.add(sampleSite(1));
            auto favorite = std::make_unique<Favorite>();
            favorite->setName("Screen 1");
            favorites.add(std::move(favorite));
        }
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        multiply(db, "sites", rows);
        multiply(db, "favorites", rows);
        sqlite3_close(db);
    }
    return path;
}

void BM_OpenAndCache_Containers(benchmark::State& state) {
    const std::string& path = filledDataFile(1000);
    for (auto _ : state) {
        SiteContainer sites(secrets());
        FavoriteContainer favorites;
        if (!sites.open(path) || !favorites.open(path) || sites._cache.size() != 1000 ||
            favorites._cache.size() != 1000) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_OpenAndCache_Containers)->Unit(benchmark::kMillisecond)->UseRealTime();

void stepEveryColumn(sqlite3* db, const char* sql, benchmark::State& state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                bytes += static_cast<std::size_t>(sqlite3_column_int(statement, c));
            } else {
                const unsigned char* text = sqlite3_column_text(statement, c);
                bytes += text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(statement, c)) : 0;
            }
        }
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(bytes);
    (void)state;
}

void BM_OpenAndCache_BareSqlite(benchmark::State& state) {
    const std::string& path = filledDataFile(1000);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        stepEveryColumn(db, "SELECT * FROM sites;", state);
        stepEveryColumn(db, "SELECT * FROM favorites;", state);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_OpenAndCache_BareSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

// A system log file holding the cap's 10,000 rows, written in one transaction.
void fillLog(const std::string& path) {
    std::filesystem::remove(path);
    {
        SystemLogger logger;
        logger.open(path);  // the table as the logger makes it
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(
        db,
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO log (level, date, time, type, message) SELECT 3, 132779022, 1319429, 6, '' FROM n;"
        "COMMIT;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_LogAtCap_SystemLogger(benchmark::State& state) {
    const std::string path = folder().file("system.log");
    fillLog(path);
    SystemLogger logger;
    logger.open(path);
    for (auto _ : state) {
        if (!logger.log(6)) {
            state.SkipWithError("log failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAtCap_SystemLogger)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

void BM_LogAtCap_BarePrepared(benchmark::State& state) {
    const std::string path = folder().file("bare.log");
    fillLog(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    // The logger's own journal and sync, so that both wait for the disk alike.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE;", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM log WHERE id = (SELECT MIN(id) FROM log);", -1, &remove, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO log (level, date, time, type, message) VALUES (?1, ?2, ?3, ?4, ?5);",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "COMMIT;", -1, &commit, nullptr);
    auto row = [&] {
        const foundation::DateTime now = foundation::DateTime::now();
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_step(remove);
        sqlite3_reset(remove);
        sqlite3_bind_int(insert, 1, 3);
        sqlite3_bind_int(insert, 2, static_cast<int>(now.date().word()));
        sqlite3_bind_int(insert, 3, static_cast<int>(now.time().word()));
        sqlite3_bind_int(insert, 4, 6);
        sqlite3_bind_text(insert, 5, "", 0, SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        sqlite3_step(commit);
        sqlite3_reset(commit);
        return ok;
    };
    for (auto _ : state) {
        if (!row()) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    for (sqlite3_stmt* statement : {begin, remove, insert, commit}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAtCap_BarePrepared)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

struct LoginFixture {
    LoginFixture() : users(PasswordCost::interactive()), authorizer(users, PasswordCost::interactive()) {
        users.open(folder().file("users.db"));
        foundation::MutexLock lock(users._cacheMutex);
        if (users._cache.empty()) {
            auto user = std::make_unique<User>();
            user->setName("operator");
            user->setPassword("correct horse battery", PasswordCost::interactive());
            users.add(std::move(user));
        }
        hash = users._cache.begin()->second->getPassword();
    }
    UserContainer users;
    Authorizer authorizer;
    std::string hash;
};

LoginFixture& loginFixture() {
    static LoginFixture fixture;
    return fixture;
}

void BM_Login_Authorizer(benchmark::State& state) {
    LoginFixture& fixture = loginFixture();
    for (auto _ : state) {
        if (fixture.authorizer.login("operator", "correct horse battery") != Authorizer::kLoggedIn) {
            state.SkipWithError("login failed");
            break;
        }
    }
}
BENCHMARK(BM_Login_Authorizer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Login_BareVerify(benchmark::State& state) {
    LoginFixture& fixture = loginFixture();
    const std::string password = "correct horse battery";
    for (auto _ : state) {
        if (crypto_pwhash_str_verify(fixture.hash.c_str(), password.data(), password.size()) != 0) {
            state.SkipWithError("verify failed");
            break;
        }
    }
}
BENCHMARK(BM_Login_BareVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SiteAdd_Container(benchmark::State& state) {
    const std::string path = folder().file("add.db");
    std::filesystem::remove(path);
    SiteContainer sites(secrets(), 0x7FFFFFFF);
    sites.open(path);
    int n = 0;
    foundation::MutexLock lock(sites._cacheMutex);
    for (auto _ : state) {
        if (!sites.add(sampleSite(n++))) {
            state.SkipWithError("add failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SiteAdd_Container)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

void BM_SiteAdd_BarePrepared(benchmark::State& state) {
    const std::string path = folder().file("add-bare.db");
    std::filesystem::remove(path);
    {
        SiteContainer sites(secrets());
        sites.open(path);  // the same table and index
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string sql = "INSERT INTO sites VALUES (";
    for (int c = 1; c <= 32; ++c) {
        sql += "?" + std::to_string(c) + (c < 32 ? "," : ");");
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
    const std::string sealed = secrets().seal("pass-1234");
    for (auto _ : state) {
        const std::unique_ptr<Site> site = sampleSite(static_cast<int>(state.iterations()));
        const std::string id = site->getId().text();
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        const std::string texts[] = {id, site->getName(), site->getAddress(), site->getDescription(),
                                     site->getMac()};
        for (int c = 0; c < 5; ++c) {
            sqlite3_bind_text(insert, c + 1, texts[c].c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(insert, 6, site->getLivePort());
        sqlite3_bind_int(insert, 7, site->getPlaybackPort());
        sqlite3_bind_int(insert, 8, site->getSetupPort());
        sqlite3_bind_text(insert, 9, site->getUser().c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 10, sealed.c_str(), -1, SQLITE_TRANSIENT);
        for (int c = 11; c <= 16; ++c) {
            sqlite3_bind_int(insert, c, 16);
        }
        for (int c = 0; c < 16; ++c) {
            sqlite3_bind_text(insert, 17 + c, site->getCameraName(c).c_str(), -1, SQLITE_TRANSIENT);
        }
        const bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        if (!ok) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SiteAdd_BarePrepared)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void printCacheMemory() {
    const std::string& path = filledDataFile(1000);
    const std::string logPath = folder().file("memory.log");
    fillLog(logPath);
    const std::size_t before = heapInUse();
    auto sites = std::make_unique<SiteContainer>(secrets());
    sites->open(path);
    const std::size_t afterSites = heapInUse();
    auto favorites = std::make_unique<FavoriteContainer>();
    favorites->open(path);
    const std::size_t afterFavorites = heapInUse();
    auto logger = std::make_unique<SystemLogger>();
    logger->open(logPath);
    const std::size_t afterLog = heapInUse();
    std::printf(
        "cache memory (heap in use, connection included): %zu sites %zu bytes, %zu favorites %zu bytes, "
        "%zu system-log rows %zu bytes\n",
        sites->_cache.size(), afterSites - before, favorites->_cache.size(), afterFavorites - afterSites,
        logger->_cache.size(), afterLog - afterFavorites);
}

int smoke() {
    BenchFolder place;
    SiteSecrets smokeSecrets(place.file("key/site.key"));
    SiteContainer sites(smokeSecrets);
    FavoriteContainer favorites;
    SystemLogger logger(5);
    UserContainer users(PasswordCost::minimum());
    Authorizer authorizer(users, PasswordCost::minimum());
    bool ok = sites.open(place.file("app.db")) && favorites.open(place.file("app.db")) &&
              logger.open(place.file("system.log")) && users.open(place.file("app.db"));
    {
        foundation::MutexLock lock(sites._cacheMutex);
        for (int i = 0; i < 20 && ok; ++i) {
            ok = sites.add(sampleSite(i)) && favorites.add(std::make_unique<Favorite>());
        }
    }
    for (int i = 0; i < 10 && ok; ++i) {
        ok = logger.log(6);
    }
    ok = ok && users.addDefaultAdministrator("Administrator") &&
         authorizer.login("Administrator", "") == Authorizer::kLoggedIn;
    SiteContainer reopened(smokeSecrets);
    ok = ok && reopened.open(place.file("app.db")) && reopened._cache.size() == 20 && logger.getCount() == 5;
    std::printf("smoke: 20 sites, 20 favorites, 10 log rows at a cap of 5, one login: %s\n",
                ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--smoke") {
            return smoke();
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printCacheMemory();
        return 0;
    } catch (const foundation::Exception& e) {
        std::fprintf(stderr, "app_tables: %s\n", e.getMessage());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_tables: %s\n", e.what());
        return 1;
    }
}
