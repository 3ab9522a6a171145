#pragma once

#include <QEvent>
#include <QWidget>

namespace app {

// A control's click, delivered to its parent: the control's id, code 0, and the control. Posted,
// except by a button that acts on press, which sends it.
class CommandEvent final : public QEvent {
public:
    static QEvent::Type eventType();

    CommandEvent(int id, QWidget* sender) : QEvent(eventType()), _id(id), _sender(sender) {}

    int id() const { return _id; }
    int code() const { return 0; }
    QWidget* sender() const { return _sender; }

private:
    int _id;
    QWidget* _sender;
};

// A change of a control's value or selection, sent to its parent: the control, its id and its
// code: 256 for the plain controls, a panel's own codes for the search panels.
class NotifyEvent final : public QEvent {
public:
    static constexpr int changed = 256;
    static QEvent::Type eventType();

    NotifyEvent(QWidget* sender, int id, int code = changed)
        : QEvent(eventType()), _sender(sender), _id(id), _code(code) {}

    QWidget* sender() const { return _sender; }
    int id() const { return _id; }
    int code() const { return _code; }

private:
    QWidget* _sender;
    int _id;
    int _code;
};

// Queues a CommandEvent for the sender's parent; nothing without a parent.
void postCommand(QWidget* sender, int id);
// Delivers a CommandEvent to the sender's parent before returning; nothing without a parent.
void sendCommand(QWidget* sender, int id);
// Delivers a NotifyEvent to the sender's parent before returning; nothing without a parent.
void sendNotify(QWidget* sender, int id, int code = NotifyEvent::changed);

}  // namespace app
