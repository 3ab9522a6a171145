// The calendar search's time table beside bare loops doing the same work:
//
//   dialogs_bench [--smoke] [benchmark options]
//
// - painting the table (16 cameras x 200 slices, zoom 4) into a 720 x 268 QImage, beside a bare
//   QPainter loop drawing the same images, hour texts, rectangles and lines;
// - one mouse move over the grid (hit test and the tooltip's text for the table), beside a bare
//   QString::asprintf of the same text;
// - setTimeSlices of 3,200 slices, beside a bare loop that clips the same intervals to the day,
//   merges them by DateTime::secondsSince and appends them to a vector per row.
// - setEvents and setTextIns of a page of 100 rows, each beside a bare QTreeWidget refilled with
//   the same 100 texts and icons; the resident memory of a page of 100 rows is printed;
// - cameraListText of a full 64-camera mask and of every other camera: reported in ns.
// With them, the system log dialog's suite (bench/dialogs_logs.cpp).
// Each pair's ratio (ours / bare, by rate) is printed after the run. Offscreen platform; the kit
// comes from tools/fixtures/make-fixtures.sh --lnfkit=PATH kit. --smoke runs every benchmark a
// few iterations and asserts no speed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/PaintableWnd.h"
#include "bench/DialogsConnect.h"
#include "bench/dialogs_logs.h"
#include "bench/dialogs_setup.h"
#include "bench/support/PairReporter.h"
#include "bench/support/ResidentMemory.h"
#include "dialogs/BackupChoices.h"
#include "dialogs/qt/EventSearchPanel.h"
#include "dialogs/qt/PanelTooltip.h"
#include "dialogs/qt/TextInSearchPanel.h"
#include "dialogs/qt/TimeTable.h"
#include "platform/HeadlessUiLoop.h"

namespace {

namespace fs = std::filesystem;
namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;
using dialogs::TimeTableModel;
using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;
using monitor::TimeSliceEntry;

const fs::path kLnfFolder = fs::path(TORVO_FIXTURES_DIR) / "kit" / "lnf" / "default";
const Date kDay(2026, 11, 12);
constexpr int kWidth = 720;
constexpr int kHeight = 268;
constexpr int kCameras = 16;
constexpr int kSlicesPerCamera = 200;

const app::Lnf& lnf() {
    static const app::Lnf look(kLnfFolder);
    return look;
}

// 200 slices a camera through the day, some crossing midnight, a few a second apart.
std::vector<TimeSliceEntry> daySlices() {
    std::vector<TimeSliceEntry> slices;
    std::mt19937 random(56);
    for (int camera = 0; camera < kCameras; ++camera) {
        int at = -300;
        for (int slice = 0; slice < kSlicesPerCamera; ++slice) {
            const int length = 60 + static_cast<int>(random() % 300);
            const DateTime from = DateTime(kDay, Time(0, 0, 0)).plusSeconds(at);
            slices.push_back({static_cast<std::uint32_t>(camera * kSlicesPerCamera + slice + 1),
                              Interval(from, from.plusSeconds(length)), BitMask32(1u << camera)});
            at += length + (slice % 5 == 0 ? 1 : 2 + static_cast<int>(random() % 120));
        }
    }
    return slices;
}

// A table made as the panel makes it, at zoom 4 with its origin mid-morning.
struct Table {
    Table() {
        table.create(0, 0, kWidth, kHeight, &parent, 4097, &tooltip);
        table.setTimeSlices(daySlices(), kDay);
        for (int level = 1; level <= 4; ++level)
            table.setZoom(level);
        table.model().setOrigin(Time(9, 30, 0));
        table.model().setCursor(Time(9, 40, 0));
    }
    QWidget parent;
    dialogs::PanelTooltip tooltip{&lnf()};
    dialogs::TimeTable table{&lnf()};
};

void TablePaint(benchmark::State& state) {
    Table made;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        made.table.paint(painter);
    }
}

// The same images, texts, rectangles and lines, from the model's geometry computed once.
void BarePaint(benchmark::State& state) {
    Table made;
    const dialogs::TimeTableModel& model = made.table.model();
    const auto labels = model.hourLabels();
    const auto bands = model.bands();
    const auto lines = model.gridLines();
    const auto bars = model.bars();
    const QImage* header = lnf().getImage(images::kTimeTableHeaderMiddle);
    const QImage* cameraBar = lnf().getImage(images::kTimeTableCameraBar);
    const QImage* summaryBar = lnf().getImage(images::kTimeTableSummaryBar);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.drawImage(QRect(0, 0, kWidth, model.headerHeight()), *header);
        painter.setPen(app::gdiColor(lnf().getColor(colors::kTimeTableLabel)));
        for (const auto& label : labels) {
            painter.drawText(QRect(label.rect.x, label.rect.y, label.rect.width, label.rect.height),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%02d", label.hour));
        }
        for (const auto& band : bands) {
            painter.fillRect(QRect(band.rect.x, band.rect.y, band.rect.width, band.rect.height),
                             app::gdiColor(lnf().getColor(band.colour)));
        }
        painter.setPen(app::gdiColor(lnf().getColor(colors::kTimeTableGrid)));
        for (const auto& line : lines)
            painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
        for (const auto& bar : bars) {
            painter.drawImage(QRect(bar.rect.x, bar.rect.y, bar.rect.width, bar.rect.height),
                              bar.summary ? *summaryBar : *cameraBar);
        }
    }
}

void GridMouseMove(benchmark::State& state) {
    Table made;
    int x = 0;
    const int y = made.table.model().headerHeight() + 40;
    for (auto _ : state) {
        x = (x + 7) % 400;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&made.table, &move);
    }
}

void BareTooltipText(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % 400;
        const int seconds = 34200 + x * 5;
        benchmark::DoNotOptimize(
            QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60));
    }
}

void SetTimeSlices(benchmark::State& state) {
    const std::vector<TimeSliceEntry> slices = daySlices();
    dialogs::TimeTableModel model;
    for (auto _ : state) {
        model.setTimeSlices(slices, kDay);
        benchmark::DoNotOptimize(model.rows().size());
    }
}

void BareClipAndMerge(benchmark::State& state) {
    const std::vector<TimeSliceEntry> slices = daySlices();
    const DateTime first(kDay, Time(0, 0, 0));
    const DateTime last(kDay, Time(23, 59, 59));
    for (auto _ : state) {
        std::map<int, std::vector<Interval>> rows;
        std::map<std::uint32_t, std::vector<Interval>> sections;
        for (const TimeSliceEntry& slice : slices) {
            DateTime from = slice.interval.from().lessThan(first) ? first : slice.interval.from();
            DateTime to = slice.interval.to().greaterThan(last) ? last : slice.interval.to();
            if (from.greaterThan(to))
                continue;
            const Interval clipped(from, to);
            sections[slice.sectionId].push_back(clipped);
            for (int row : {__builtin_ctz(slice.cameras.value()), -1}) {
                std::vector<Interval>& list = rows[row];
                if (!list.empty() && clipped.from().secondsSince(list.back().to()) == 1) {
                    list.back().setTo(to);
                } else {
                    list.push_back(clipped);
                }
            }
        }
        benchmark::DoNotOptimize(rows.size());
    }
}

// A result page as the recorder sends it: 100 events through a morning, every icon.
constexpr int kPageRows = 100;

std::vector<monitor::EventEntry> eventPage() {
    std::vector<monitor::EventEntry> page;
    for (int row = 0; row < kPageRows; ++row) {
        page.push_back({static_cast<std::uint8_t>(row % 7),
                        DateTime(kDay, Time(8, 0, 0)).plusSeconds(37 * row),
                        static_cast<std::uint32_t>(row)});
    }
    return page;
}

std::vector<monitor::TextInEntry> textInPage() {
    std::vector<monitor::TextInEntry> page;
    for (int row = 0; row < kPageRows; ++row) {
        page.push_back({BitMask32(1), DateTime(kDay, Time(8, 0, 0)).plusSeconds(37 * row),
                        row % 2 == 0 ? "TOTAL 12.50" : "PLATE AB 123"});
    }
    return page;
}

// What a search panel stands on: a parent, a loop, empty texts and default settings.
struct PanelGround {
    QWidget parent;
    platform::HeadlessUiLoop loop;
    app::StringTable texts;
    app::Setup setup;
};

struct EventPanelMade : PanelGround {
    EventPanelMade() { panel.create(0, 0, 720, 270, &parent, dialogs::EventSearchPanel::kPanelId); }
    dialogs::EventSearchPanel panel{loop, &lnf(), texts, setup, true};
};

struct TextInPanelMade : PanelGround {
    TextInPanelMade() { panel.create(0, 0, 720, 270, &parent, dialogs::TextInSearchPanel::kPanelId); }
    dialogs::TextInSearchPanel panel{loop, &lnf(), texts, setup};
};

void SetEvents(benchmark::State& state) {
    EventPanelMade made;
    const std::vector<monitor::EventEntry> page = eventPage();
    for (auto _ : state) {
        made.panel.setEvents(page, true, false);
    }
}

void SetTextIns(benchmark::State& state) {
    TextInPanelMade made;
    const std::vector<monitor::TextInEntry> page = textInPage();
    for (auto _ : state) {
        made.panel.setTextIns(page, true, false);
    }
}

// The peer: a bare QTreeWidget refilled with the same 100 texts and icons.
void BareResultTreeFill(benchmark::State& state) {
    QTreeWidget tree;
    tree.setColumnCount(1);
    std::vector<QString> texts;
    for (const monitor::EventEntry& entry : eventPage()) {
        texts.push_back(QString::fromStdString(dialogs::eventRowText(entry, 0, 0)));
    }
    const app::ImageList* icons = lnf().getImageList(app::lnf_ids::image_lists::kEventIcons);
    std::vector<QIcon> shown;
    for (int icon = 0; icon < 7; ++icon) {
        shown.emplace_back(QPixmap::fromImage(icons != nullptr ? icons->image(icon) : QImage()));
    }
    for (auto _ : state) {
        tree.clear();
        for (int row = 0; row < kPageRows; ++row) {
            auto* item = new QTreeWidgetItem(&tree);  // owned by the tree
            item->setText(0, texts[static_cast<std::size_t>(row)]);
            item->setIcon(0, shown[static_cast<std::size_t>(row % 7)]);
        }
    }
}

// The storage-format dialog's camera caption: a full 64-camera mask is one run ("1~64"); every
// other camera is the longest text (32 runs).
void CameraListText(benchmark::State& state) {
    foundation::BitMask<8> mask;
    for (std::size_t camera = 0; camera < 64; camera += static_cast<std::size_t>(state.range(0))) {
        mask.set(camera);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(dialogs::cameraListText(mask));
    }
}

constexpr bench::BenchPair kPairs[] = {{"TablePaint", "BarePaint", 0.5},
                                       {"SetTimeSlices", "BareClipAndMerge", 0.5},
                                       {"SetEvents", "BareResultTreeFill", 0.5},
                                       {"SetTextIns", "BareResultTreeFill", 0.5}};

// The resident memory a panel with a page of 100 rows holds beyond an empty one.
void printPageMemory() {
    const long before = bench::residentKiB();
    {
        EventPanelMade made;
        const long empty = bench::residentKiB();
        made.panel.setEvents(eventPage(), true, false);
        std::printf("event panel: %ld KiB made, %ld KiB more with a page of %d rows\n", empty - before,
                    bench::residentKiB() - empty, kPageRows);
    }
}

void printRatios(const bench::PairReporter& reporter) {
    reporter.printRatios(kPairs, 14, 16, "the bare loop's rate");
    const auto move = reporter.time("GridMouseMove");
    const auto text = reporter.time("BareTooltipText");
    if (move && text) {
        std::printf("GridMouseMove: %.0f ns per move, BareTooltipText %.0f ns\n", *move, *text);
    }
    const auto full = reporter.time("CameraListText/1");
    const auto alternate = reporter.time("CameraListText/2");
    if (full && alternate) {
        std::printf("cameraListText: %.0f ns for 64 cameras, %.0f ns for every other one\n", *full,
                    *alternate);
    }
}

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
            "dialogs_bench: no kit in %s; make it with tools/fixtures/make-fixtures.sh --lnfkit=PATH kit\n",
            kLnfFolder.c_str());
        return 1;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"TablePaint", TablePaint},
        {"BarePaint", BarePaint},
        {"GridMouseMove", GridMouseMove},
        {"BareTooltipText", BareTooltipText},
        {"SetTimeSlices", SetTimeSlices},
        {"BareClipAndMerge", BareClipAndMerge},
        {"SetEvents", SetEvents},
        {"SetTextIns", SetTextIns},
        {"BareResultTreeFill", BareResultTreeFill},
    };
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kNanosecond);
        if (smoke) {
            registered->Iterations(3);
        }
    }
    benchmark::internal::Benchmark* caption = benchmark::RegisterBenchmark("CameraListText", CameraListText);
    caption->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);
    if (smoke) {
        caption->Iterations(3);
    }
    bench::registerLogBenchmarks(smoke);
    bench::registerConnectBenchmarks(smoke);
    bench::registerSetupBenchmarks(smoke);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    bench::printLogRatios(reporter);
    printPageMemory();
    bench::printConnectRatios(reporter);
    bench::printSetupRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
