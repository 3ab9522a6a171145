/*
 * Runs a network browse from the Qt event loop: start() opens it and watches its socket, and
 * onBrowseReadable() handles a result whenever that socket is readable. Both start() and stop()
 * keep _waiter in step with the current notifier.
 */
#include "monitor/qt/QtDiscovery.h"

#include <QSocketNotifier>

#include "foundation/Trace.h"
#include "seams/Zeroconf.h"

namespace monitor {

QtDiscovery::QtDiscovery(std::unique_ptr<Zeroconf> zeroconf, std::chrono::milliseconds pass)
    : _zeroconf(std::move(zeroconf)), _browser(*_zeroconf, _waiter, pass) {}

QtDiscovery::~QtDiscovery() {
    stop();
}

bool QtDiscovery::start() {
    stop();
    if (!_browser.start()) {
        return false;
    }
    const int socket = _browser.socket();
    if (socket < 0) {
        _browser.stop();
        return false;
    }
    _notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(),
                     [this] { onBrowseReadable(); });
    _waiter.setBrowseNotifier(_notifier.get());
    return true;
}

void QtDiscovery::stop() {
    // The waiter lets go of the notifier before it is destroyed, and the notifier goes before the
    // browse whose socket it watches.
    _waiter.setBrowseNotifier(nullptr);
    _notifier.reset();
    _browser.stop();
}

void QtDiscovery::onBrowseReadable() {
    if (!_browser.processResult()) {
        // A broken browse would keep its socket readable for ever.
        foundation::tracePrint("DISCOVERY: the browse ended; no more announcements are read");
        // Disabled rather than destroyed, because this runs inside the notifier's own signal.
        _notifier->setEnabled(false);
    }
}

}  // namespace monitor
