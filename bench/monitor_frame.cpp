// The main window's frame at 1920 x 1080 with both side panels shown, offscreen, each figure
// beside its peer in the same run:
//  - a frame paint: QWidget::render without its children into one reused QImage, beside a bare
//    QPainter drawing the same frame images, the bandwidth indicator and its text into a QImage
//    of that size;
//  - a relayout step (the batch that places buttons, panels and the screen, without a paint),
//    beside setGeometry on as many bare widgets as the window has children.
#include "bench/MonitorFrame.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIdentifier.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "app/ui/PaintableWnd.h"
#include "bench/support/Rounds.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainFrame.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/WindowSeams.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path kKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
// The window, both target images, the frame rectangles and the bare parent all take their size
// from these two constants, so the compared halves stay at one size when they change.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Microseconds per call of step over rounds of count calls each: the median round. each, when
// given, takes every call's own time.
template <class Step>
double microsecondsPerCall(int rounds, int count, Step step, std::vector<double>* each = nullptr) {
    // Holds one average per round, so the median picks a typical round and a single disturbed
    // round does not shift the result.
    std::vector<double> perCall;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i) {
            // The clock is read per call only when the caller wants single times; otherwise start
            // is reused and the loop carries no extra clock reads.
            const Clock::time_point call = each != nullptr ? Clock::now() : start;
            step(i);
            if (each != nullptr) {
                each->push_back(secondsSince(call) * 1e6);
            }
        }
        // Seconds become microseconds per call: a round of 200 calls that takes 0.1 s gives 0.1 *
        // 1e6 / 200 = 500.
        perCall.push_back(secondsSince(start) * 1e6 / count);
    }
    return median(perCall);
}

// The images the window's frame draws with both panels shown, where it draws them.
struct Placed {
    // Borrowed from the Lnf and not freed here, so the Lnf must outlive the list.
    const QImage* image;
    QRect at;
};

// Looks up the ten images first, then derives their rectangles from the image sizes, the two panel
// widths and the w by h window. The list is in drawing order.
std::vector<Placed> frameImages(const app::Lnf& lnf, int w, int h) {
    namespace images = app::lnf_ids::images;
    const auto get = [&lnf](int id) { return lnf.getImage(id); };
    const QImage* topLeft = get(images::kFrameTopLeftSitePanel);
    const QImage* topMiddle = get(images::kFrameTopMiddle);
    const QImage* topRight = get(images::kFrameTopRightToolPanel);
    const QImage* left = get(images::kFrameLeft);
    const QImage* siteEdge = get(images::kFrameSitePanelEdge);
    const QImage* right = get(images::kFrameRight);
    const QImage* toolEdge = get(images::kFrameToolPanelEdge);
    const QImage* bottomLeft = get(images::kFrameBottomLeftSitePanel);
    const QImage* bottomMiddle = get(images::kFrameBottomMiddle);
    const QImage* bottomRight = get(images::kFrameBottomRightToolPanel);
    // Checked before any size is read, since the geometry below dereferences all ten pointers.
    for (const QImage* image : {topLeft, topMiddle, topRight, left, siteEdge, right, toolEdge, bottomLeft,
                                bottomMiddle, bottomRight}) {
        if (image == nullptr || image->isNull()) {
            throw BenchFailure("the kit lacks a frame image");
        }
    }
    // The two left corners set the vertical band for the side pieces. With corners 100 and 50 high
    // and h = 1080, the edges start at y = 100 and are 930 high, ending at 1030 where the bottom
    // corner begins.
    const int top = topLeft->height();
    const int bottom = bottomLeft->height();
    const int edge = h - top - bottom;
    // The site panel's edge starts at this x, while the tool panel's edge is measured from the
    // right: with w = 1920, a panel 200 wide and an edge 4 wide, it starts at 1716 and ends at
    // 1720.
    const int sitePanel = lnf.getConstant(app::lnf_ids::constants::kSitePanelWidth);
    const int toolPanel = lnf.getConstant(app::lnf_ids::constants::kToolPanelWidth);
    return {
        {topLeft, {0, 0, topLeft->width(), top}},
        {topMiddle, {topLeft->width(), 0, w - topLeft->width() - topRight->width(), topMiddle->height()}},
        {topRight, {w - topRight->width(), 0, topRight->width(), topRight->height()}},
        {left, {0, top, left->width(), edge}},
        {siteEdge, {sitePanel, top, siteEdge->width(), edge}},
        {right, {w - right->width(), top, right->width(), edge}},
        {toolEdge, {w - toolEdge->width() - toolPanel, top, toolEdge->width(), edge}},
        {bottomLeft, {0, h - bottom, bottomLeft->width(), bottom}},
        {bottomMiddle,
         {bottomLeft->width(), h - bottomMiddle->height(), w - bottomLeft->width() - bottomRight->width(),
          bottomMiddle->height()}},
        {bottomRight,
         {w - bottomRight->width(), h - bottomRight->height(), bottomRight->width(), bottomRight->height()}},
    };
}

}  // namespace

// Starts one window on the fake control, times its paint and then its relayout, each followed by
// its bare peer, and prints the figures. Setup failures and a paint that never ran throw
// BenchFailure; a missed bar is only printed.
void monitorFrame(bool smoke) {
    const int rounds = smoke ? 1 : 9;
    const int paints = smoke ? 5 : 200;
    const int steps = smoke ? 10 : 2000;

    const monitor::testing::AppFolder folder(kKit);
    const std::string passwordSwitch = monitor::testing::passwordFileSwitch(folder.path(), "bench-secret");
    monitor::CommandLineInfo commandLine;
    commandLine.parse(std::vector<const char*>{"torvo2", "/user:Administrator", passwordSwitch.c_str()});
    monitor::testing::WindowSeams scripted({QRect(0, 0, kWidth, 1200)});
    // Declared before the window and so destroyed after it, because makeControl hands the window
    // this object's address.
    monitor::testing::FakeVelmora control;
    monitor::Torvo2Dlg window(commandLine, folder.path(), scripted.seams(), scripted.loop);
    // Both hooks are set before initDialog, so that start-up already finds them.
    window.endProgram = [](int) {};
    window.makeControl = [&control](velmora::VelmoraHostEnv&) { return &control; };
    // The loop is pumped only after initDialog has succeeded; a false result from either one stops
    // the benchmark before anything is timed.
    if (!window.initDialog() || !scripted.loop.pumpOne(std::chrono::milliseconds(0))) {
        throw BenchFailure("the window did not start and log in on the kit");
    }
    window.setSitePanelVisible(true);
    window.setToolPanelVisible(true);
    // Hidden, the window takes its size at once and paints only when asked.
    window.hide();
    window.resize(kWidth, kHeight);
    window.relayout();
    const app::Lnf& lnf = *app::LnfIdentifier::getInstance().getLnf();

    // ---- the frame paint
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Each paint's own time as well: its p99 is what a user waits for under another load.
    std::vector<double> eachPaint;
    // The empty region stands for the whole widget, and leaving DrawChildren out of the flags
    // keeps the child widgets out of the figure.
    const double windowPaint = microsecondsPerCall(
        rounds, paints,
        [&](int) { window.render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground); }, &eachPaint);
    // Without this check a render that never reached the window's own painting would pass as a
    // very fast frame.
    if (!window.painted()) {
        throw BenchFailure("the window's paint did not run");
    }
    // Images, layouts, font, colours and text are fetched once, outside the timed step, so the
    // bare figure holds drawing alone.
    const std::vector<Placed> placed = frameImages(lnf, kWidth, kHeight);
    const QImage* indicator = lnf.getImage(app::lnf_ids::images::kBandwidthIdle);
    const app::LnfLayout indicatorAt = lnf.getLayout(app::lnf_ids::layouts::kBandwidthImage);
    const app::LnfLayout textAt = lnf.getLayout(app::lnf_ids::layouts::kBandwidthText);
    const QString text = QString::fromStdString(monitor::bandwidthText(0));
    const QFont* font = app::FontFactory::getInstance().currentFonts()->font(4);
    const QColor background = app::gdiColor(lnf.getColor(app::lnf_ids::colors::kWindowBackground));
    const QColor textColour = app::gdiColor(lnf.getColor(app::lnf_ids::colors::kBandwidthText));
    QImage bareTarget(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // The painter is made and destroyed within each call, so its begin and end count in every
    // frame. The background goes first because the images and the text are drawn over it.
    const double barePaint = microsecondsPerCall(rounds, paints, [&](int) {
        QPainter painter(&bareTarget);
        painter.fillRect(bareTarget.rect(), background);
        for (const Placed& image : placed) {
            painter.drawImage(image.at, *image.image);
        }
        painter.drawImage(QPoint(indicatorAt.x, indicatorAt.y), *indicator);
        painter.setFont(*font);
        painter.setPen(textColour);
        // Starts one pixel higher and is one pixel taller, so the bottom stays put: y = 10 with
        // height 12 becomes y = 9 with height 13, both ending at 22.
        painter.drawText(QRect(textAt.x, textAt.y - 1, textAt.width, textAt.height + 1),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    });

    // ---- the relayout step: the window's width alternates so that every child moves
    const double windowRelayout = microsecondsPerCall(rounds, steps, [&](int i) {
        // Even steps ask for 1920 and odd ones for 1880. Both step counts are even, so a round
        // ends on 1880 and the next one opens with a change as well.
        window.resize(kWidth - (i % 2) * 40, kHeight);
        window.relayout();
    });
    int children = 0;
    // children() also lists objects that are not widgets, such as layouts and timers; only direct
    // child widgets count towards the peer's size.
    for (const QObject* child : window.children()) {
        children += child->isWidgetType() ? 1 : 0;
    }
    // Never shown, like the hidden window, so the peer's figure holds no painting.
    QWidget bareParent;
    bareParent.resize(kWidth, kHeight);
    std::vector<QWidget*> bare;
    for (int i = 0; i < children; ++i) {
        bare.push_back(new QWidget(&bareParent));  // owned by bareParent
    }
    // Uses the same 40 pixel alternation: the widget at index 3 moves between x = 60 and x = 100
    // while its size stays 24 by 24.
    const double bareRelayout = microsecondsPerCall(rounds, steps, [&](int i) {
        const int shift = (i % 2) * 40;
        for (std::size_t k = 0; k < bare.size(); ++k) {
            bare[k]->setGeometry(static_cast<int>(k) * 20 + shift, 40, 24, 24);
        }
    });

    const double paintRatio = windowPaint / barePaint;
    const double relayoutRatio = windowRelayout / bareRelayout;
    // A smoke run prints its raw figures and leaves before the ratios are held against a bar.
    if (smoke) {
        std::printf(
            "frame paint at %dx%d once: window %.0f us, bare painter %.0f us; relayout step %.1f us, bare "
            "%d setGeometry %.1f us\n",
            kWidth, kHeight, windowPaint, barePaint, windowRelayout, children, bareRelayout);
        return;
    }
    // The added one is the bandwidth indicator, drawn besides the ten frame images, which makes
    // 11.
    std::printf(
        "frame paint at %dx%d, both panels (%d rounds of %d, median per frame): window render %.0f us, bare "
        "QPainter with the same %zu images and the text %.0f us: %.2fx (bar <= 1.5x): %s\n",
        kWidth, kHeight, rounds, paints, windowPaint, placed.size() + 1, barePaint, paintRatio,
        paintRatio <= 1.5 ? "met" : "NOT MET");
    // These come from single paints, 9 * 200 = 1800 of them in a full run, and not from round
    // averages, so slow outliers stay visible.
    std::printf("frame paint, each of the %zu window paints: p50 %.0f us, p99 %.0f us, longest %.0f us\n",
                eachPaint.size(), percentile(eachPaint, 0.5), percentile(eachPaint, 0.99),
                *std::max_element(eachPaint.begin(), eachPaint.end()));
    std::printf(
        "relayout step (%d rounds of %d, median): window %.1f us, setGeometry on %d bare widgets %.1f us: "
        "%.2fx (bar <= 2x): %s\n",
        rounds, steps, windowRelayout, children, bareRelayout, relayoutRatio,
        relayoutRatio <= 2.0 ? "met" : "NOT MET");
}

}  // namespace bench
