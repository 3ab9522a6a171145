// The owner-drawn controls' painting beside bare QPainter loops drawing the same pixels:
//
//   app_controls [--smoke] [benchmark options]
//
// - a panel of 32 image buttons and two scroll bars painted through the controls' paint into
//   one buffer, beside a loop drawing the same kit images at the same places;
// - a 24 × 200 level bar painted at 20 positions, beside a loop of the same fillRect calls;
// - one scroll-bar update and repaint over a QListWidget through the Qt adapter (time only);
// - a TreeBox of 1000 sites × 16 cameras grabbed whole, and one page-down step with its bar
//   update, beside a plain QTreeWidget of the same items;
// - a ListBox of 1000 rows × 4 columns with its grid grabbed, beside a plain QTreeWidget;
// - SortableListCtrl::sort of 1000 rows × 4 columns beside QTreeWidget::sortItems;
// - a PopupMenu layout of 30 items through QFontMetrics (time only);
// - the heap growth of building the 17,000-item tree, printed once.
// Each pair's ratio (ours / bare, by rate) is printed after the run. Offscreen platform; the kit
// comes from tools/fixtures/make-fixtures.sh --lnfkit=PATH kit. --smoke runs every benchmark a
// few iterations and asserts no speed.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/LevelBar.h"
#include "app/ui/Lists.h"
#include "app/ui/PopupMenu.h"
#include "app/ui/ScrollBar.h"
#include "bench/support/PairReporter.h"

namespace {

namespace fs = std::filesystem;
namespace ids = app::lnf_ids;

// Times each owner-drawn control against a plain Qt peer, or alone, in separate Google Benchmark
// functions. Each function builds its widgets, styles and buffers before the state loop, so only
// painting, scrolling, sorting or layout is timed. Images and colours come from one Lnf shared
// through kit(), and the fill helpers give both sides of a pair the same items. main needs a fixed
// order: check the kit, choose the Qt platform, construct QApplication, print the heap figure,
// then register and run the benchmarks. The reporter collects the times, and printRatios matches
// them by benchmark name, so the names in main and in kPairs must agree.
const fs::path kLnfFolder = fs::path(TORVO_FIXTURES_DIR) / "kit" / "lnf" / "default";

constexpr int kColumns = 4;
constexpr int kRows = 8;
constexpr int kPanelWidth = 440;
constexpr int kPanelHeight = 260;
constexpr int kGap = 4;

// A scroll target whose list is longer than its window: the bars show a thumb mid-way.
class FixedTarget final : public QWidget, public app::IScrollTarget {
public:
    // Constant answers keep the thumb the same on each paint. The limit below agrees with these
    // numbers: 999 - 100 + 1 = 900.
    app::ScrollInfo scrollInfo(Qt::Orientation) const override { return {0, 999, 100, 300}; }
    int scrollLimit(Qt::Orientation) const override { return 900; }
    // Does nothing, so no call can move the bars away from the geometry BarePanel reads once.
    void scroll(Qt::Orientation, app::ScrollAction, int) override {}
};

// The panel: 32 buttons in a grid and a bar along the right and the bottom edge.
struct Panel {
    explicit Panel(const app::Lnf& lnf) {
        app::LnfStyle buttonStyle;
        // The style holds pointers to the Lnf's images. The four button images have consecutive
        // ids, so key is also the offset from kButtonNormal.
        buttonStyle.image(0) = lnf.getImage(ids::images::kButtonNormal);
        for (int key = 1; key <= 3; ++key) {
            buttonStyle.image(key) = lnf.getImage(ids::images::kButtonNormal + key);
        }
        // The grid pitch comes from this image, so the kit must contain it. Button 13, for
        // example, goes to column 13 % 4 = 1 and row 13 / 4 = 3, at x = width + 4 and y = 3 *
        // (height + 4).
        const QImage* normal = buttonStyle.image(0);
        for (int i = 0; i < kColumns * kRows; ++i) {
            auto button = std::make_unique<app::ImageButton>();
            button->create((i % kColumns) * (normal->width() + kGap),
                           (i / kColumns) * (normal->height() + kGap), &target, i, buttonStyle);
            buttons.push_back(std::move(button));
        }
        for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
            scrollStyle.image(key) = lnf.getImage(ids::images::kScrollBarFirst + key);
        }
        // One thickness serves both bars. Each stops that far short of the panel's corner, so they
        // do not overlap there.
        const int thickness = scrollStyle.image(0)->width();
        vertical.create(kPanelWidth - thickness, 0, kPanelHeight - thickness, &target, 100, scrollStyle);
        horizontal.create(0, kPanelHeight - thickness, kPanelWidth - thickness, &target, 101, scrollStyle);
    }

    // Declared first and therefore destroyed last: the buttons and bars below are given its
    // address in create, and must be gone before it is.
    FixedTarget target;
    std::vector<std::unique_ptr<app::ImageButton>> buttons;
    app::LnfStyle scrollStyle;
    app::VerticalScrollBar vertical;
    app::HorizontalScrollBar horizontal;
};

// The Lnf is built on the first call and then lives until exit, so the image pointers kept in
// styles and in BarePanel's list stay valid. The first call must come after main has checked the
// folder and constructed QApplication.
const app::Lnf& kit() {
    static const app::Lnf lnf(kLnfFolder);
    return lnf;
}

// A control paints in its own coordinates, with its origin at 0, 0, so the painter is moved to the
// control's place first. save and restore undo that shift along with any pen, brush or clip the
// control sets, so that the next control starts from a clean state.
void paintAt(QPainter& painter, app::PaintableWnd& control) {
    painter.save();
    painter.translate(control.pos());
    control.paint(painter);
    painter.restore();
}

void PanelControls(benchmark::State& state) {
    Panel panel(kit());
    QImage buffer(kPanelWidth, kPanelHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter for each iteration, as in BarePanel, so that the cost of beginning and
        // ending a paint falls on both sides alike.
        QPainter painter(&buffer);
        for (const auto& button : panel.buttons) {
            paintAt(painter, *button);
        }
        paintAt(painter, panel.vertical);
        paintAt(painter, panel.horizontal);
        painter.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

// The same images at the same places, the bars' parts included, with plain drawImage calls.
void BarePanel(benchmark::State& state) {
    // The controls are built only to learn where their parts lie. The rectangles are worked out
    // once before the loop, which leaves 32 buttons and 2 bars of 4 parts, 40 drawImage calls, to
    // be timed.
    Panel panel(kit());
    struct Placed {
        const QImage* image;
        QRect rect;
    };
    std::vector<Placed> placed;
    for (const auto& button : panel.buttons) {
        // Every button is listed with its normal image, which matches PanelControls as long as no
        // button there is hovered, pressed or disabled.
        placed.push_back({kit().getImage(ids::images::kButtonNormal), button->geometry()});
    }
    // The casts give the braced list a single element type; with two different pointer types the
    // loop could not deduce one.
    for (app::ScrollBar* bar :
         {static_cast<app::ScrollBar*>(&panel.vertical), static_cast<app::ScrollBar*>(&panel.horizontal)}) {
        const QPoint at = bar->pos();
        // The bar's background goes in first because the thumb and arrows are drawn over it. Their
        // rectangles are relative to the bar, so they are translated by its position into panel
        // coordinates.
        placed.push_back({panel.scrollStyle.image(0), bar->geometry()});
        placed.push_back({panel.scrollStyle.image(9), bar->thumb().translated(at)});
        placed.push_back({panel.scrollStyle.image(1), bar->firstArrow()->geometry().translated(at)});
        placed.push_back({panel.scrollStyle.image(5), bar->secondArrow()->geometry().translated(at)});
    }
    QImage buffer(kPanelWidth, kPanelHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&buffer);
        for (const Placed& one : placed) {
            painter.drawImage(one.rect, *one.image);
        }
        painter.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

constexpr int kLevelWidth = 24;
constexpr int kLevelHeight = 200;

// Slot 0 is the background, slot 1 the unlit segments and slot 2 the lit ones, the order in which
// BareLevelFills reads them.
app::LnfStyle levelStyle() {
    app::LnfStyle style;
    style.color(0) = kit().getColor(ids::colors::kLevelBarBackground);
    style.color(1) = kit().getColor(ids::colors::kBorder);
    style.color(2) = kit().getColor(ids::colors::kLevelBarLow);
    return style;
}

void LevelBarPositions(benchmark::State& state) {
    // Declared before the bar so that it is destroyed after it: a QWidget deletes any children it
    // still has, and the bar lives on the stack.
    QWidget parent;
    app::VerticalLevelBar bar;
    // The range of 100 and the values 2 and 5 have counterparts in BareLevelFills: its division by
    // 100, its fill height and its step. Change them together, or the two sides draw different
    // pixels.
    bar.create(0, 0, kLevelWidth, kLevelHeight, &parent, 1, 0, 100, 2, 5, levelStyle(), nullptr);
    const QColor background = app::gdiColor(levelStyle().color(0));
    QImage buffer(kLevelWidth, kLevelHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // One iteration covers 20 positions, 0 to 95 in steps of 5, so the reported time is for 20
        // paints. BareLevelFills runs the same series.
        for (int position = 0; position <= 95; position += 5) {
            bar.setPosition(position);
            QPainter painter(&buffer);
            painter.fillRect(buffer.rect(), background);
            bar.paint(painter);
        }
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void BareLevelFills(benchmark::State& state) {
    app::LnfStyle style = levelStyle();
    const QColor background = app::gdiColor(style.color(0));
    const QColor unlit = app::gdiColor(style.color(1));
    const QColor lit = app::gdiColor(style.color(2));
    QImage buffer(kLevelWidth, kLevelHeight, QImage::Format_ARGB32_Premultiplied);
    // One 5-pixel step more than the height: 5 * (200 / 5 + 1) = 205. The extra step matters at
    // low positions: at 5 the threshold is 205 - 10 = 195, which lights just the last segment, at
    // y = 195.
    const int total = 5 * (kLevelHeight / 5 + 1);
    for (auto _ : state) {
        for (int position = 0; position <= 95; position += 5) {
            // Segments above the threshold are unlit and those from it downwards are lit, so the
            // bar fills from the bottom. At position 50, 205 * 50 / 100 is 102 in integers and the
            // threshold is 103: the 21 segments at y = 0 to 100 stay unlit and the 19 at 105 to
            // 195 are lit.
            const int threshold = total - total * position / 100;
            QPainter painter(&buffer);
            painter.fillRect(buffer.rect(), background);
            for (int y = 0; y < kLevelHeight; y += 5) {
                painter.fillRect(QRect(0, y, kLevelWidth, 2), y < threshold ? unlit : lit);
            }
        }
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void ScrollBarUpdateOverQt(benchmark::State& state) {
    QListWidget list;
    list.resize(240, 240);
    for (int row = 0; row < 200; ++row) {
        list.addItem(QStringLiteral("row %1").arg(row));
    }
    // Hides Qt's own bar, whose place the kit's bar takes. The hidden bar still keeps its range
    // and value, so the list can be scrolled from code.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.show();
    // Lets the show and layout events run now, so that they do not fall into the first timed
    // iteration.
    QCoreApplication::processEvents();
    app::QtScrollTarget adapter(list);
    app::LnfStyle style;
    for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
        style.image(key) = kit().getImage(ids::images::kScrollBarFirst + key);
    }
    app::VerticalScrollBar bar;
    bar.setOwner(&adapter);
    bar.create(240 - style.image(0)->width(), 0, 240, &list, 1, style);
    int step = 0;
    for (auto _ : state) {
        // Steps of 7 modulo 180 give 0, 7, 14 and so on to 175, then 2, 9: two calls in a row
        // never ask for the same position, so there is a move to make each time.
        adapter.scroll(Qt::Vertical, app::ScrollAction::thumbTrack, (step++ * 7) % 180);
        bar.update(true);
    }
}

constexpr int kSites = 1000;
constexpr int kCameras = 16;
constexpr int kListRows = 1000;
constexpr int kListColumns = 4;
constexpr int kViewWidth = 400;
constexpr int kViewHeight = 300;

app::LnfStyle barStyle() {
    app::LnfStyle style;
    for (int key = 0; key < ids::images::kScrollBarCount; ++key) {
        style.image(key) = kit().getImage(ids::images::kScrollBarFirst + key);
    }
    return style;
}

app::LnfStyle viewStyle() {
    app::LnfStyle style;
    for (int key = 0; key < 8; ++key) {
        // A ramp of greys from 0x000000 for key 0 to 0xE0E0E0 for key 7; key 3 gives 0x606060. The
        // three low bytes are equal, so the order of the colour channels does not matter, and 7 *
        // 0x20 still fits in one byte.
        style.color(key) = 0xFF000000u | static_cast<std::uint32_t>(key * 0x202020);
    }
    return style;
}

void fillTree(app::TreeBox& tree) {
    for (int site = 0; site < kSites; ++site) {
        QTreeWidgetItem* item = tree.insertItem(QStringLiteral("Site %1").arg(site), nullptr, 0, 0);
        for (int camera = 0; camera < kCameras; ++camera) {
            tree.insertItem(QStringLiteral("Camera %1").arg(camera), item, 3, 3);
        }
        // Expanding each site makes all 17,000 rows count towards the scroll range, not just the
        // 1000 sites.
        item->setExpanded(true);
    }
}

void fillPlainTree(QTreeWidget& tree) {
    tree.setHeaderHidden(true);
    for (int site = 0; site < kSites; ++site) {
        // Constructing an item with its tree or parent item inserts it there and hands over
        // ownership, which is why the cameras' pointers below need not be kept.
        auto* item = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Site %1").arg(site)});
        for (int camera = 0; camera < kCameras; ++camera) {
            new QTreeWidgetItem(item, QStringList{QStringLiteral("Camera %1").arg(camera)});
        }
        // Has an effect only because the item is already in the tree; an item without a view
        // ignores it.
        item->setExpanded(true);
    }
}

QString cellText(int row, int column) {
    // Many equal texts and mixed case, as a user or log list has.
    static const char* const words[] = {"alpha", "Alpha", "beta", "Gamma", "delta", "Delta", "omega"};
    // The number repeats every 97 rows: row 4 gives 124 % 97 = 27, and so does row 101. Across
    // 1000 rows each number occurs 10 or 11 times, so the sort benchmarks meet ties.
    return QStringLiteral("%1 %2").arg(QLatin1String(words[(row * 7 + column) % 7])).arg((row * 31) % 97);
}

void fillList(app::ReportList& list) {
    for (int column = 0; column < kListColumns; ++column) {
        list.insertColumn(column, QStringLiteral("Column %1").arg(column), 90);
    }
    for (int row = 0; row < kListRows; ++row) {
        // The row must exist before its other cells can be set, so column 0 comes with the
        // insertion and the inner loop starts at column 1.
        list.insertItem(row, cellText(row, 0));
        for (int column = 1; column < kListColumns; ++column) {
            list.setItemText(row, column, cellText(row, column));
        }
    }
}

void fillPlainList(QTreeWidget& list) {
    list.setColumnCount(kListColumns);
    // Removes the space for expand arrows, so the tree widget looks like a flat list.
    list.setRootIsDecorated(false);
    for (int row = 0; row < kListRows; ++row) {
        auto* item = new QTreeWidgetItem(&list);
        for (int column = 0; column < kListColumns; ++column) {
            item->setText(column, cellText(row, column));
        }
    }
}

void TreeBoxGrab(benchmark::State& state) {
    QWidget parent;
    app::TreeBox tree;
    const app::LnfStyle bar = barStyle();
    tree.create(0, 0, kViewWidth, kViewHeight, &parent, 1, viewStyle(), &bar, &bar);
    tree.setImageList(kit().getImageList(ids::image_lists::kTree));
    fillTree(tree);
    parent.resize(kViewWidth, kViewHeight);
    for (auto _ : state) {
        // grab renders the widget into a pixmap without its being shown, so no window or event
        // loop is needed here.
        benchmark::DoNotOptimize(tree.grab());
    }
}

void PlainTreeGrab(benchmark::State& state) {
    QTreeWidget tree;
    fillPlainTree(tree);
    tree.resize(kViewWidth, kViewHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.grab());
    }
}

void TreeBoxPageDown(benchmark::State& state) {
    QWidget parent;
    app::TreeBox tree;
    const app::LnfStyle bar = barStyle();
    tree.create(0, 0, kViewWidth, kViewHeight, &parent, 1, viewStyle(), &bar, &bar);
    fillTree(tree);
    parent.resize(kViewWidth, kViewHeight);
    parent.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // At the end of the range a page-down would move nothing, so the view goes back to the top
        // first. The jump is timed too, but it is rare with so many rows, and PlainTreePageDown
        // does the same.
        if (tree.verticalScrollBar()->value() >= tree.verticalScrollBar()->maximum()) {
            tree.verticalScrollBar()->setValue(0);
        }
        tree.scroll(Qt::Vertical, app::ScrollAction::pageDown);
        tree.bars().vertical()->update(true);
    }
}

void PlainTreePageDown(benchmark::State& state) {
    QTreeWidget tree;
    fillPlainTree(tree);
    tree.resize(kViewWidth, kViewHeight);
    tree.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = tree.verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) {
            bar->setValue(0);
        }
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // repaint paints the bar at once, where update would only queue an event, and this loop
        // processes no events.
        bar->repaint();
    }
}

void ListBoxGrab(benchmark::State& state) {
    QWidget parent;
    app::ListBox list;
    const app::LnfStyle bar = barStyle();
    list.create(0, 0, kViewWidth, kViewHeight, &parent, 1, 0, viewStyle(), nullptr, &bar, &bar);
    fillList(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.grab());
    }
}

void PlainListGrab(benchmark::State& state) {
    QTreeWidget list;
    fillPlainList(list);
    list.resize(kViewWidth, kViewHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.grab());
    }
}

void SortableSort(benchmark::State& state) {
    app::SortableListCtrl list;
    fillList(list);
    bool ascending = true;
    for (auto _ : state) {
        list.sort(0, ascending);
        // The direction flips after each call, so every later sort has to reorder the rows instead
        // of finding them already in order. QtSortItems alternates in the same way.
        ascending = !ascending;
    }
}

void QtSortItems(benchmark::State& state) {
    QTreeWidget list;
    fillPlainList(list);
    bool ascending = true;
    for (auto _ : state) {
        list.sortItems(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
}

void PopupMenuLayout(benchmark::State& state) {
    app::LnfStyle style;
    app::PopupMenu menu(style);
    for (int item = 0; item < 30; ++item) {
        menu.addItem(QStringLiteral("Preset %1 at the gate").arg(item), item);
    }
    // The 30 items are added beforehand, so only layout is timed.
    for (auto _ : state) {
        benchmark::DoNotOptimize(menu.layout());
    }
}

// The heap the 17,000-item tree takes, measured once outside the timed runs.
void printTreeHeap() {
    const std::size_t before = mallinfo2().uordblks;
    {
        QWidget parent;
        auto tree = std::make_unique<app::TreeBox>();
        const app::LnfStyle bar = barStyle();
        tree->create(0, 0, kViewWidth, kViewHeight, &parent, 1, viewStyle(), &bar, &bar);
        fillTree(*tree);
        // Read inside the block, while the tree and its items are still alive; after the closing
        // brace they would be freed.
        const std::size_t after = mallinfo2().uordblks;
        std::printf("TreeBox of %d items: heap growth %.1f MiB\n", kSites * (kCameras + 1),
                    static_cast<double>(after - before) / (1024.0 * 1024.0));
    }
}

// The pairs of ours and the bare loop they are compared with, and the least ratio of rates.
constexpr bench::BenchPair kPairs[] = {
    {"PanelControls", "BarePanel", 0.5},   {"LevelBarPositions", "BareLevelFills", 0.5},
    {"TreeBoxGrab", "PlainTreeGrab", 0.5}, {"TreeBoxPageDown", "PlainTreePageDown", 0.5},
    {"ListBoxGrab", "PlainListGrab", 0.5}, {"SortableSort", "QtSortItems", 0.2}};

void printRatios(const bench::PairReporter& reporter) {
    reporter.printRatios(kPairs, 18, 15, "the bare loop's rate");
    // A filtered run may have no time for this benchmark, and then the line is left out. The unit
    // printed relies on main registering each benchmark in microseconds.
    if (const auto update = reporter.time("ScrollBarUpdateOverQt")) {
        std::printf("ScrollBarUpdateOverQt: %.1f us per update and repaint\n", *update);
    }
    if (const auto layout = reporter.time("PopupMenuLayout")) {
        std::printf("PopupMenuLayout: %.1f us for 30 items\n", *layout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    std::vector<char*> arguments;
    // Starts at 0 so that the program name stays first, where Benchmark's Initialize expects it.
    // Only --smoke is taken out.
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke") {
            smoke = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    // Checked before anything calls kit(), so a missing kit ends in a message and exit code 1.
    if (!fs::exists(kLnfFolder / "Lnf.xml")) {
        std::fprintf(
            stderr,
            "app_controls: no kit in %s; make it with tools/fixtures/make-fixtures.sh --lnfkit=PATH kit\n",
            kLnfFolder.c_str());
        return 1;
    }
    // Must come before QApplication, which reads the variable when it loads its platform plugin. A
    // value already set by the user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // A count of 1 shows Qt only the program name, so it leaves the benchmark options alone.
    // QApplication keeps a reference to this variable, which must therefore outlive it.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
        {"PanelControls", PanelControls},
        {"BarePanel", BarePanel},
        {"LevelBarPositions", LevelBarPositions},
        {"BareLevelFills", BareLevelFills},
        {"ScrollBarUpdateOverQt", ScrollBarUpdateOverQt},
        {"TreeBoxGrab", TreeBoxGrab},
        {"PlainTreeGrab", PlainTreeGrab},
        {"TreeBoxPageDown", TreeBoxPageDown},
        {"PlainTreePageDown", PlainTreePageDown},
        {"ListBoxGrab", ListBoxGrab},
        {"PlainListGrab", PlainListGrab},
        {"SortableSort", SortableSort},
        {"QtSortItems", QtSortItems},
        {"PopupMenuLayout", PopupMenuLayout},
    };
    printTreeHeap();
    for (const auto& [name, function] : benchmarks) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
        registered->Unit(benchmark::kMicrosecond);
        if (smoke) {
            // A fixed count replaces the library's own search for a long enough run.
            registered->Iterations(3);
        }
    }
    // Initialize removes the options it recognises and lowers the count to match, so it needs a
    // variable it can change.
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    bench::PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the reporter has no times before it.
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
