/*
 * Lets the UI thread wait for a socket while its other events run, and keeps the browse notifier
 * silent for that time. beginResolve and endResolve must come in pairs: _depth counts them, and
 * only the outermost pair saves and restores the notifier's enabled state.
 */
#include "monitor/qt/QtResolveWaiter.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace monitor {

void QtResolveWaiter::setBrowseNotifier(QSocketNotifier* notifier) {
    _browse = notifier;
    // A notifier installed during a resolve missed the disabling in beginResolve, so it is done
    // here; the last endResolve restores it.
    if (_browse != nullptr && _depth > 0) {
        _browseWasEnabled = _browse->isEnabled();
        _browse->setEnabled(false);
    }
}

void QtResolveWaiter::beginResolve() {
    if (_depth++ == 0 && _browse != nullptr) {
        _browseWasEnabled = _browse->isEnabled();
        _browse->setEnabled(false);
    }
}

void QtResolveWaiter::endResolve() {
    // The notifier is level-triggered: a socket that became readable meanwhile fires at once.
    if (--_depth == 0 && _browse != nullptr) {
        _browse->setEnabled(_browseWasEnabled);
    }
}

IResolveWaiter::Wake QtResolveWaiter::waitReadable(int fd, std::chrono::milliseconds pass) {
    if (fd < 0) {
        return Wake::error;
    }
    QEventLoop loop;
    QSocketNotifier socket(static_cast<qintptr>(fd), QSocketNotifier::Read);
    QTimer passTimer;
    passTimer.setSingleShot(true);
    // Stands unless the socket's handler runs, so a pass ended by the timer reports a timeout.
    Wake wake = Wake::timeout;
    QObject::connect(&socket, &QSocketNotifier::activated, &loop, [&wake, &loop, &socket] {
        wake = Wake::readable;
        // Nothing reads the socket here, so an enabled notifier could fire again before the loop
        // has ended.
        socket.setEnabled(false);
        loop.quit();
    });
    QObject::connect(&passTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    passTimer.start(pass);
    loop.exec();
    return wake;
}

}  // namespace monitor
