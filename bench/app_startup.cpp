// The application services' start-up work beside bare peers doing the same work:
//
//   app_startup [--smoke] [benchmark options]
//
// - Lnf construction on the kit beside a bare Xerces parse of its Lnf.xml plus QImage loads of
//   the same image files;
// - LanguageIdentifier::init + setLanguage on the kit's language folder beside a std::getline
//   loop that reads the same files and validates their UTF-8;
// - Setup::getInt of a stored key beside a prepared SELECT through the sqlite3 C API;
// - a grouped write of 10 setInt beside BEGIN, 10 prepared UPDATEs, COMMIT.
// Each pair's ratio (ours / peer, by rate) is printed after the run, with the Lnf's decoded image
// bytes. The kit comes from tools/fixtures/make-fixtures.sh --lnfkit=PATH kit. --smoke runs every
// benchmark a few iterations and asserts no speed.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/lnf/Lnf.h"
#include "bench/support/PairReporter.h"
#include "foundation/Utf8.h"

namespace {

namespace fs = std::filesystem;

const fs::path kKit = fs::path(TORVO_FIXTURES_DIR) / "kit";
const fs::path kLnfFolder = kKit / "lnf" / "default";
const fs::path kLanguageFolder = kKit / "lang";
const std::string kSetupPath = TORVO_BENCH_SETUP_DB;

constexpr const char* kWriteKeys[10] = {"bench/Key0", "bench/Key1", "bench/Key2", "bench/Key3", "bench/Key4",
                                        "bench/Key5", "bench/Key6", "bench/Key7", "bench/Key8", "bench/Key9"};

std::vector<fs::path> filesWithExtensions(const fs::path& folder,
                                          std::initializer_list<const char*> extensions) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        for (const char* extension : extensions) {
            if (entry.path().extension() == extension) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

void LnfConstruct(benchmark::State& state) {
    qsizetype decoded = 0;
    for (auto _ : state) {
        const app::Lnf lnf(kLnfFolder);
        decoded = lnf.decodedImageBytes();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["decoded_bytes"] = static_cast<double>(decoded);
}

void BareXercesAndQImage(benchmark::State& state) {
    const std::string xml = (kLnfFolder / "Lnf.xml").string();
    const std::vector<fs::path> images = filesWithExtensions(kLnfFolder, {".png", ".bmp"});
    for (auto _ : state) {
        xercesc::XMLPlatformUtils::Initialize("en_US");
        {
            xercesc::XercesDOMParser parser;
            parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
            parser.parse(xml.c_str());
            benchmark::DoNotOptimize(parser.getDocument());
        }
        xercesc::XMLPlatformUtils::Terminate();
        for (const fs::path& image : images) {
            const QImage decoded(QString::fromStdString(image.string()));
            benchmark::DoNotOptimize(decoded.constBits());
        }
    }
}

void LanguageInitAndSet(benchmark::State& state) {
    app::LanguageIdentifier languages;
    // Two languages in turn, since setting the current one again reads nothing.
    std::uint32_t lcid = 1041;
    for (auto _ : state) {
        languages.init(kLanguageFolder.string());
        languages.setLanguage(lcid);
        lcid = lcid == 1041 ? 1033 : 1041;
        benchmark::DoNotOptimize(languages.getStringTable().size());
    }
}

void BareGetlineUtf8(benchmark::State& state) {
    const std::vector<fs::path> files = filesWithExtensions(kLanguageFolder, {".lng"});
    for (auto _ : state) {
        std::size_t valid = 0;
        // init reads every file, and setLanguage one of them again.
        for (int pass = 0; pass < 2; ++pass) {
            for (const fs::path& file : files) {
                if (pass == 1 && file.filename() != files.front().filename()) {
                    continue;
                }
                std::ifstream in(file, std::ios::binary);
                std::string line;
                while (std::getline(in, line)) {
                    valid += foundation::isValidUtf8(line) ? 1 : 0;
                }
            }
        }
        benchmark::DoNotOptimize(valid);
    }
}

// The settings file of the store benchmarks, made afresh once per run.
app::Setup& benchSetup() {
    static app::SetupDefaults defaults;
    static app::Setup* setup = [] {
        fs::remove(kSetupPath);
        auto* made = new app::Setup(defaults);
        made->open(kSetupPath);
        return made;
    }();
    return *setup;
}

void SetupGetInt(benchmark::State& state) {
    app::Setup& setup = benchSetup();
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.getInt("sequence/Duration", 0));
    }
}

// A bare connection to the same file.
sqlite3* bareConnection() {
    benchSetup();
    sqlite3* connection = nullptr;
    sqlite3_open_v2(kSetupPath.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(connection, 5000);
    return connection;
}

void BareSelect(benchmark::State& state) {
    sqlite3* connection = bareConnection();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(connection, "SELECT value FROM setup WHERE key=?;", -1, &select, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, "sequence/Duration", -1, SQLITE_STATIC);
        int value = 0;
        if (sqlite3_step(select) == SQLITE_ROW) {
            value = sqlite3_column_int(select, 0);
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(value);
    }
    sqlite3_finalize(select);
    sqlite3_close(connection);
}

void SetupGroupedWrite(benchmark::State& state) {
    app::Setup& setup = benchSetup();
    int value = 0;
    for (auto _ : state) {
        app::SetupTransaction write = setup.begin();
        for (const char* key : kWriteKeys) {
            setup.table().setInt(key, ++value);
        }
        write.commit();
    }
}

void BareGroupedWrite(benchmark::State& state) {
    sqlite3* connection = bareConnection();
    // The keys exist (the store's benchmark ran first); make sure for a filtered run.
    for (const char* key : kWriteKeys) {
        benchSetup().table().insertIntIfMissing(key, 0);
    }
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(connection, "UPDATE setup SET value=? WHERE key=?;", -1, &update, nullptr);
    int value = 0;
    for (auto _ : state) {
        sqlite3_exec(connection, "BEGIN;", nullptr, nullptr, nullptr);
        for (const char* key : kWriteKeys) {
            sqlite3_bind_int(update, 1, ++value);
            sqlite3_bind_text(update, 2, key, -1, SQLITE_STATIC);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(update);
    sqlite3_close(connection);
}

// The pairs of ours and the peer they are compared with, and the least ratio of rates.
constexpr bench::BenchPair kPairs[] = {{"LnfConstruct", "BareXercesAndQImage", 0.8},
                                       {"LanguageInitAndSet", "BareGetlineUtf8", 0.5},
                                       {"SetupGetInt", "BareSelect", 0.5},
                                       {"SetupGroupedWrite", "BareGroupedWrite", 0.8}};

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke") {
            smoke = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (!fs::exists(kLnfFolder / "Lnf.xml")) {
        std::fprintf(
            stderr,
            "app_startup: no kit in %s; make it with tools/fixtures/make-fixtures.sh --lnfkit=PATH kit\n",
            kKit.c_str());
        return 1;
    }
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"LnfConstruct", LnfConstruct},
        {"BareXercesAndQImage", BareXercesAndQImage},
        {"LanguageInitAndSet", LanguageInitAndSet},
        {"BareGetlineUtf8", BareGetlineUtf8},
        {"SetupGetInt", SetupGetInt},
        {"BareSelect", BareSelect},
        {"SetupGroupedWrite", SetupGroupedWrite},
        {"BareGroupedWrite", BareGroupedWrite},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        if (smoke) {
            registered->Iterations(3);
        }
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(kPairs, 20, 20, "the peer's rate");
    std::printf("Lnf on the kit: %lld decoded image bytes\n",
                static_cast<long long>(app::Lnf(kLnfFolder).decodedImageBytes()));
    benchmark::Shutdown();
    return 0;
}
