/*
 * Delivers Qt events inside a catch and reports what escapes. notify passes a failure's text to
 * caught, which counts and traces it, then hands it to showFailure if set, or else to showQueued
 * for a warning box. _showing and _lastShown keep repeated failures from stacking boxes.
 */
#include "platform/qt/GuardedApplication.h"

#include <QMessageBox>
#include <QMetaObject>
#include <exception>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

namespace platform {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const foundation::Exception& failure) {
        foundation::traceObject("event handler", &failure);
        caught(receiver, event, failure.getMessage());
    } catch (const std::exception& failure) {
        caught(receiver, event, failure.what());
    } catch (...) {
        caught(receiver, event, "unknown failure");
    }
    return false;
}

void GuardedApplication::caught(QObject* receiver, QEvent* event, const std::string& what) {
    ++_failures;
    const char* type = receiver != nullptr ? receiver->metaObject()->className() : "nothing";
    const int eventType = event != nullptr ? static_cast<int>(event->type()) : 0;
    foundation::tracePrint("EVENT: %s failed on event %d: %s", type, eventType, what.c_str());
    const std::string text = what.empty() ? std::string("unknown failure") : what;
    if (showFailure) {
        showFailure(text);
        return;
    }
    showQueued(text);
}

void GuardedApplication::showQueued(const std::string& text) {
    // Dropped texts are already counted and traced. _lastShown outlives the box: failures A, A, B,
    // A, each box closed before the next failure, give three boxes.
    if (_showing || text == _lastShown) {
        return;
    }
    _showing = true;
    _lastShown = text;
    // Not from inside the failed event: the box runs a loop of its own.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Events delivered while the box is open pass through notify too; _showing is still
            // true, so their failures queue no second box.
            QMessageBox::warning(activeWindow(), applicationDisplayName(), QString::fromStdString(text));
            _showing = false;
        },
        Qt::QueuedConnection);
}

}  // namespace platform
