#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>

#include "notifier/qt/NotifierServices.h"

namespace notifier {

// The tray icon where the desktop has a tray; elsewhere only notifications, sent to the
// freedesktop notification service on the session bus. Without either, announcements are only
// traced.
class QtNotifierTray final : public QObject, public NotifierTray {
    // For the one slot the session bus calls by name.
    Q_OBJECT

public:
    // The menu's texts are the resource's, "Open" and "Close".
    QtNotifierTray(const QIcon& icon, const QString& tip, const QString& programName);
    ~QtNotifierTray() override;

    bool available() const override { return _icon != nullptr; }
    void setTip(const QString& tip) override;
    void showBalloon(const QString& title, const QString& text) override;
    void remove() override;

    // The id of the last notification the service gave, 0 before one.
    std::uint32_t notificationId() const { return _notificationId; }

private:
    // The service's ActionInvoked signal.
    Q_SLOT void actionInvoked(uint id, const QString& action);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void notify(const QString& title, const QString& text);

    QString _programName;
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    std::uint32_t _notificationId = 0;
    bool _listening = false;
};

}  // namespace notifier
