#pragma once

#include <chrono>
#include <memory>

#include "monitor/qt/QtResolveWaiter.h"
#include "seams/ZeroconfServiceBrowser.h"

class QSocketNotifier;

// Recorder discovery as the main window runs it: the library, the browser and the watch on the
// browse socket, whose readiness runs the browse callback (in place of the window's message
// 0x800). A member of the main window, started at its initialisation and stopped when it is
// destroyed. UI thread only.
namespace monitor {

class Zeroconf;

class QtDiscovery {
public:
    // pass: the length of one resolve pass.
    explicit QtDiscovery(std::unique_ptr<Zeroconf> zeroconf,
                         std::chrono::milliseconds pass = ZeroconfServiceBrowser::kResolvePass);
    ~QtDiscovery();
    QtDiscovery(const QtDiscovery&) = delete;
    QtDiscovery& operator=(const QtDiscovery&) = delete;

    // Starts the browse and watches its socket; false when discovery stays off (no library,
    // no daemon).
    bool start();
    // The watch removed, the browse released, the lists cleared.
    void stop();

    ZeroconfServiceBrowser& browser() { return _browser; }

private:
    void onBrowseReadable();

    std::unique_ptr<Zeroconf> _zeroconf;
    QtResolveWaiter _waiter;
    ZeroconfServiceBrowser _browser;
    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace monitor
