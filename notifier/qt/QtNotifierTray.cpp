/*
 * Puts a tray icon with an Open/Close menu on desktops that have a tray and shows announcements as
 * its balloons. Without an icon, announcements go to the notification service over D-Bus instead.
 * Clicks on the icon, a balloon or a notification all end in onOpen; the menu's Close ends in
 * onClose. The id from the service's last reply links both directions: the next notification
 * replaces that one, and only its clicks count.
 */
#include "notifier/qt/QtNotifierTray.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFont>
#include <QVariantMap>

#include "foundation/Trace.h"

namespace notifier {

namespace {

constexpr int kNotificationTimeoutMs = 10000;
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

}  // namespace

QtNotifierTray::QtNotifierTray(const QIcon& icon, const QString& tip, const QString& programName)
    : _programName(programName) {
    // Without a tray _icon and _menu stay null, which makes available() false and sends
    // showBalloon down the D-Bus path.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        _icon = std::make_unique<QSystemTrayIcon>(icon);
        _icon->setToolTip(tip);
        _menu = std::make_unique<QMenu>();
        QAction* open = _menu->addAction(QStringLiteral("Open"), [this] {
            if (onOpen) {
                onOpen();
            }
        });
        QFont bold = open->font();
        bold.setBold(true);
        open->setFont(bold);
        _menu->setDefaultAction(open);
        _menu->addAction(QStringLiteral("Close"), [this] {
            if (onClose) {
                onClose();
            }
        });
        // The menu is not handed to the icon with setContextMenu, so that onActivated can ask
        // menuAllowed before it pops up.
        connect(_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { onActivated(reason); });
        connect(_icon.get(), &QSystemTrayIcon::messageClicked, this, [this] {
            if (onOpen) {
                onOpen();
            }
        });
        _icon->show();
    }
}

QtNotifierTray::~QtNotifierTray() {
    remove();
}

void QtNotifierTray::setTip(const QString& tip) {
    if (_icon != nullptr) {
        _icon->setToolTip(tip);
    }
}

void QtNotifierTray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) {
        if (_menu != nullptr && (!menuAllowed || menuAllowed())) {
            _menu->popup(QCursor::pos());
        }
        return;
    }
    // A double click, or the single activation of hosts that know no double click.
    if ((reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) && onOpen) {
        onOpen();
    }
}

void QtNotifierTray::showBalloon(const QString& title, const QString& text) {
    if (_icon != nullptr) {
        _icon->showMessage(title, text, QSystemTrayIcon::NoIcon, kNotificationTimeoutMs);
        return;
    }
    notify(title, text);
}

void QtNotifierTray::notify(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        foundation::tracePrint("NOTIFIER: no session bus for the notification: %s",
                               text.toStdString().c_str());
        return;
    }
    // Subscribes once. A failed connect leaves the flag false, so the next notification tries
    // again.
    if (!_listening) {
        _listening = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                 QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                                 SLOT(actionInvoked(uint, QString)));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The casts fix the D-Bus types of the arguments. The second is the id to replace, where 0
    // asks for a new notification: if the first call sends 0 and the reply is 7, the next call
    // sends 7 and takes the old one's place.
    call << _programName << static_cast<uint>(_notificationId) << QString() << title << text
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap()
         << static_cast<int>(kNotificationTimeoutMs);
    // Asynchronous: a service that hangs never stops the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);  // deletes itself
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        finished->deleteLater();
        if (reply.isError()) {
            foundation::tracePrint("NOTIFIER: no notification service: %s",
                                   reply.error().message().toStdString().c_str());
            // The old id stays after an error.
            return;
        }
        _notificationId = reply.value();
    });
}

void QtNotifierTray::actionInvoked(uint id, const QString& action) {
    // The service's signal also reports clicks on other programs' notifications, so the id must
    // match ours.
    if (id == _notificationId && action == QStringLiteral("default") && onOpen) {
        onOpen();
    }
}

// Later announcements go over D-Bus, since _icon is null from here on. A second call, such as the
// destructor's, finds both pointers empty.
void QtNotifierTray::remove() {
    if (_icon != nullptr) {
        _icon->hide();
        _icon.reset();
    }
    _menu.reset();
}

}  // namespace notifier
