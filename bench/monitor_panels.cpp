// The text-in and map panels' intake beside bare peers (see MonitorPanels.h).
#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/StringTable.h"
#include "bench/MonitorPanels.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Rounds.h"
#include "monitor/GpsSentence.h"
#include "monitor/qt/TextInPanel.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Times the text-in panel and the GPS sentence handling against hand-written Qt and C library
// loops that do comparable work, and measures the memory growth while lines wait behind a selected
// row. The entry point picks the loop sizes, runs each pair one after the other on the same input,
// and prints the figures beside their bars without comparing them. Lists are filled to kFull rows
// before a clock starts, so the timed part sees a steady state. Both GPS loops leave their byte
// totals in resultSink.
constexpr int kFull = 1000;

// Where the measured loops leave their results, so that the compiler keeps the work.
volatile std::size_t resultSink = 0;

// Lines/s of the panel's list, already full, taking count more lines in one direction.
double panelLines(bool forward, int count) {
    // The string table and the owner widget are declared ahead of the panel, so they are destroyed
    // after it and outlive the panel's use of them.
    app::StringTable texts;
    QWidget owner;
    monitor::TextInPanel panel({nullptr, texts, {}});
    panel.create(0, 310, 0, 512, &owner);
    panel.setOrder(forward);
    for (int i = 0; i < kFull; ++i) {
        panel.addLine("SALE 0001 ITEM " + std::to_string(i), false, false);
    }
    // Filling stays outside the timing, so the rate covers inserts into a list that already has
    // kFull rows.
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        panel.addLine("SALE 0001 ITEM " + std::to_string(i), false, false);
    }
    return count / secondsSince(start);
}

// Lines/s of a bare QListWidget doing the same inserts and deletes.
double bareLines(bool forward, int count) {
    QListWidget list;
    for (int i = 0; i < kFull; ++i) {
        list.addItem(QString::fromStdString("SALE 0001 ITEM " + std::to_string(i)));
    }
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const QString text = QString::fromStdString("SALE 0001 ITEM " + std::to_string(i));
        if (forward) {
            // takeItem only detaches the row and hands it to the caller, so without the delete
            // every round would leak an item. One row out and one in keeps the list at 1000 rows.
            delete list.takeItem(0);
            list.addItem(text);
            list.scrollToBottom();
        } else {
            // The backward case mirrors the forward one: the newest line goes in at row 0, so the
            // oldest is the last row and leaves first.
            delete list.takeItem(list.count() - 1);
            list.insertItem(0, text);
            list.scrollToTop();
        }
    }
    return count / secondsSince(start);
}

// Builds one GPRMC sentence whose time and latitude vary with i, so that successive inputs differ.
// For i = 3725 the minute is 62 % 60 = 2, the second 5 and the fraction 725, giving "120205" and
// "4807.725". The text is 68 characters long, well inside the 96-byte buffer.
std::string sentence(int i) {
    char text[96];
    std::snprintf(text, sizeof(text),
                  "$GPRMC,12%02d%02d,A,4807.%03d,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", (i / 60) % 60,
                  i % 60, i % 1000);
    return text;
}

// Counts the output bytes of each sentence that yields an update; one that yields none adds
// nothing but still counts in the rate. Building the sentence is inside the timing here and in
// peerSentences, so both rates carry the same cost.
double oursSentences(int count) {
    monitor::GpsTrack track;
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (const auto update = track.handle(monitor::splitSentence(sentence(i)))) {
            sink += update->scripts.size() + update->latitude.size();
        }
    }
    const double rate = count / secondsSince(start);
    resultSink = sink;
    return rate;
}

// Parses with sscanf, where each %2d takes two digits of the packed time, then formats a script
// call and a speed text into one reused buffer. With 22.4 knots the speed text reads "41.48 km/h
// (25.78 mph)". snprintf returns the text's length, which feeds the sink.
double peerSentences(int count) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string text = sentence(i);
        int hour = 0, minute = 0, second = 0;
        double latitude = 0, longitude = 0, knots = 0, course = 0;
        char north = 0, east = 0;
        std::sscanf(text.c_str(), "$GPRMC,%2d%2d%2d,A,%lf,%c,%lf,%c,%lf,%lf", &hour, &minute, &second,
                    &latitude, &north, &longitude, &east, &knots, &course);
        std::array<char, 256> script{};
        sink += static_cast<std::size_t>(
            std::snprintf(script.data(), script.size(), "moveTo(%f, %f, %f, %d, %d, %d, %f)", latitude,
                          longitude, knots * 1.852, hour, minute, second, course));
        sink += static_cast<std::size_t>(std::snprintf(script.data(), script.size(), "%.2f km/h (%.2f mph)",
                                                       knots * 1.852, knots * 1.151));
    }
    const double rate = count / secondsSince(start);
    resultSink = sink;
    return rate;
}

// KiB above the start after count lines held behind a selected last row.
long heldMemory(int count) {
    app::StringTable texts;
    QWidget owner;
    monitor::TextInPanel panel({nullptr, texts, {}});
    panel.create(0, 310, 0, 512, &owner);
    // Adds 999 lines, so that the "last" line below becomes row 1000 and the one to click.
    for (int i = 0; i < kFull - 1; ++i) {
        panel.addLine("SALE 0001 ITEM " + std::to_string(i), false, false);
    }
    panel.addLine("last", true, true);
    // The operator clicks the last row, which the following list shows.
    QTreeWidgetItem* last = panel.list()->topLevelItem(panel.list()->itemCount() - 1);
    // The click has to land on the row itself, so its position comes from the item's rectangle in
    // viewport coordinates, and the event goes to the viewport, not to the list widget.
    const QPointF at = panel.list()->visualItemRect(last).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, panel.list()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.list()->viewport(), &press);
    // Read after the fill and the click, so that only the growth from the lines that follow is
    // counted. The figure is for the whole process, so it can also come out negative.
    const long before = residentKiB();
    for (int i = 0; i < count; ++i) {
        panel.addLine("SALE 0001 ITEM " + std::to_string(i), false, false);
    }
    const long grown = residentKiB() - before;
    // A count other than kMaxHeld means that the selection did not hold the lines back as
    // intended, or that too few were sent to reach the limit. The note warns the reader, and the
    // figure is still returned.
    if (panel.intake()->heldCount() != monitor::TextInIntake::kMaxHeld) {
        std::printf("  (the lines were not held: %zu)\n", panel.intake()->heldCount());
    }
    return grown;
}

}  // namespace

// The smoke run shrinks the loops and keeps every step. The list ratio divides our rate by the
// peer's, so higher is better. The GPS ratio is inverted to compare times: 100,000/s against a
// peer's 200,000/s prints 2.00x, and lower is better.
void monitorPanels(bool smoke) {
    const int lines = smoke ? 200 : 20000;
    for (const bool forward : {true, false}) {
        const double ours = panelLines(forward, lines);
        const double peer = bareLines(forward, lines);
        std::printf(
            "text-in %s into a full list: %.0f lines/s, bare QListWidget %.0f lines/s (%.2fx; bar 0.5x)\n",
            forward ? "forward" : "backward", ours, peer, ours / peer);
    }
    const int sentences = smoke ? 1000 : 200000;
    const double ours = oursSentences(sentences);
    const double peer = peerSentences(sentences);
    std::printf("GPS sentences: %.0f/s, sscanf+snprintf %.0f/s (time %.2fx the peer's; bar 3x)\n", ours, peer,
                peer / ours);
    // heldMemory runs while printf's arguments are evaluated, so its note about lines not held
    // appears above this figure.
    const int held = smoke ? 10000 : 1000000;
    std::printf("resident memory after %d text-in lines held behind a selection: %+ld KiB (bar 8192 KiB)\n",
                held, heldMemory(held));
}

}  // namespace bench
