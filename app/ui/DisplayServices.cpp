/*
 * Finds the screen a window belongs to and centres the window on it. Screens and window frames are
 * reached through the provider, while the choice and the arithmetic are done here. The screen list
 * is a snapshot taken at construction and read again only when it has no primary entry. Returned
 * entries point into that list, so a later refresh makes them invalid.
 */
#include "app/ui/DisplayServices.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>
#include <limits>

namespace app {

std::vector<ScreenEntry> QtScreenProvider::screens() const {
    std::vector<ScreenEntry> entries;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        entries.push_back(ScreenEntry{screen->geometry(), screen == primary});
    }
    return entries;
}

QRect QtScreenProvider::frameOf(const QWidget& window) const {
    // Works on the top-level window, so a child widget may be passed; the frame includes the title
    // bar and borders.
    const QWidget* top = window.window();
    return top->frameGeometry();
}

void QtScreenProvider::moveWindow(QWidget& window, QPoint topLeft) const {
    window.window()->move(topLeft);
}

MultiMonitor& MultiMonitor::getInstance() {
    static MultiMonitor monitor(std::make_unique<QtScreenProvider>());
    return monitor;
}

MultiMonitor::MultiMonitor(std::unique_ptr<IScreenProvider> provider)
    : _provider(std::move(provider)), _monitors(_provider->screens()) {}

const ScreenEntry* MultiMonitor::getPrimary() {
    // The second pass runs only if the stored list has no primary screen, after reading the list
    // afresh; if that fails too, the result is null.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const ScreenEntry& entry : _monitors) {
            if (entry.primary) {
                return &entry;
            }
        }
        if (attempt == 0) {
            _monitors = _provider->screens();
        }
    }
    return nullptr;
}

const ScreenEntry* MultiMonitor::getMonitorOf(const QWidget* window) {
    if (window == nullptr) {
        return getPrimary();
    }
    const QRect frame = _provider->frameOf(*window);
    const ScreenEntry* best = nullptr;
    std::int64_t bestArea = 0;
    for (const ScreenEntry& entry : _monitors) {
        const QRect common = entry.geometry.intersected(frame);
        // The largest shared area wins, and a tie keeps the earlier screen. A window of 100 by 50
        // with 30 columns on one screen and 70 on the next compares 1500 with 3500.
        const std::int64_t area = common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
        if (area > bestArea) {
            best = &entry;
            bestArea = area;
        }
    }
    if (best != nullptr) {
        return best;
    }
    // Off every screen: the nearest by the gap between the rectangles.
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const ScreenEntry& entry : _monitors) {
        const QRect& screen = entry.geometry;
        // Each gap is 0 where the rectangles overlap on that axis. A screen ending at x 1919 and a
        // frame starting at 2000 give dx 81.
        const std::int64_t dx = std::max({std::int64_t{screen.left()} - frame.right(),
                                          std::int64_t{frame.left()} - screen.right(), std::int64_t{0}});
        const std::int64_t dy = std::max({std::int64_t{screen.top()} - frame.bottom(),
                                          std::int64_t{frame.top()} - screen.bottom(), std::int64_t{0}});
        // The squared distance orders the screens just as the true one would, so no root is
        // needed.
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    // best is still null when the list is empty, and getPrimary then reads the screens again.
    return best != nullptr ? best : getPrimary();
}

QRect MultiMonitor::centreRect(const ScreenEntry& monitor, const QRect& rect) {
    const QRect& bounds = monitor.geometry;
    // Adding the screen's own origin makes this work for screens not at 0, 0. A rectangle larger
    // than the screen sticks out on both sides: 2000 on 1920 starts 40 pixels to the left.
    return QRect(bounds.left() + (bounds.width() - rect.width()) / 2,
                 bounds.top() + (bounds.height() - rect.height()) / 2, rect.width(), rect.height());
}

void MultiMonitor::moveTo(QWidget& window, const ScreenEntry& monitor) {
    // Centres the whole frame, not just the client area, because moving a top-level window places
    // its frame's corner.
    _provider->moveWindow(window, centreRect(monitor, _provider->frameOf(window)).topLeft());
}

}  // namespace app
