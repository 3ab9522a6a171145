/*
 * Carries control events to the sender's parent widget, queued or at once, under event types that
 * Qt hands out at run time.
 */
#include "app/ui/ControlEvents.h"

#include <QCoreApplication>

namespace app {

QEvent::Type CommandEvent::eventType() {
    // Registered on the first call only; a second registration would give a different number and
    // receivers would no longer match.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type NotifyEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postCommand(QWidget* sender, int id) {
    if (QWidget* parent = sender->parentWidget()) {
        // The queue takes ownership of the event, but sender stays a plain pointer inside it.
        QCoreApplication::postEvent(parent, new CommandEvent(id, sender));
    }
}

void sendCommand(QWidget* sender, int id) {
    if (QWidget* parent = sender->parentWidget()) {
        CommandEvent event(id, sender);
        QCoreApplication::sendEvent(parent, &event);
    }
}

void sendNotify(QWidget* sender, int id, int code) {
    if (QWidget* parent = sender->parentWidget()) {
        NotifyEvent event(sender, id, code);
        QCoreApplication::sendEvent(parent, &event);
    }
}

}  // namespace app
