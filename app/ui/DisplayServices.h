#pragma once

#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

namespace app {

// One display screen: its full rectangle and whether it is the primary.
struct ScreenEntry {
    QRect geometry;
    bool primary = false;
};

// Where the screens come from: Qt's screens in the programs, a fixed list in tests.
class IScreenProvider {
public:
    virtual ~IScreenProvider() = default;
    // In the window system's order.
    virtual std::vector<ScreenEntry> screens() const = 0;
    // The window's frame in global coordinates.
    virtual QRect frameOf(const QWidget& window) const = 0;
    virtual void moveWindow(QWidget& window, QPoint topLeft) const = 0;
};

class QtScreenProvider final : public IScreenProvider {
public:
    std::vector<ScreenEntry> screens() const override;
    QRect frameOf(const QWidget& window) const override;
    void moveWindow(QWidget& window, QPoint topLeft) const override;
};

// The display screens as listed when made. Entries answered point into the list and stay valid
// until it is rebuilt, which happens only when no entry is primary. UI thread only.
class MultiMonitor {
public:
    static MultiMonitor& getInstance();

    explicit MultiMonitor(std::unique_ptr<IScreenProvider> provider);

    // The primary screen; when none is, the list is built again once; null if still none.
    const ScreenEntry* getPrimary();
    // The screen holding the largest part of the window, else the one nearest to it, else the
    // primary.
    const ScreenEntry* getMonitorOf(const QWidget* window);
    static QRect getBounds(const ScreenEntry& monitor) { return monitor.geometry; }
    // The rectangle's place centred on the screen, its size kept.
    static QRect centreRect(const ScreenEntry& monitor, const QRect& rect);
    // Centres the window's frame on the screen.
    void moveTo(QWidget& window, const ScreenEntry& monitor);

    const std::vector<ScreenEntry>& monitors() const { return _monitors; }

private:
    std::unique_ptr<IScreenProvider> _provider;
    std::vector<ScreenEntry> _monitors;
};

}  // namespace app
