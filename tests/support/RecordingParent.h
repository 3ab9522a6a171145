#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <vector>

#include "app/ui/ControlEvents.h"

namespace app::testing {

// How deep the application is in delivering input and timer events; an application that counts
// it lets a recording parent tell an event sent during the input from one posted and delivered
// afterwards. Stays 0 where nothing counts it.
inline int inputDepth = 0;

struct Delivered {
    bool command = false;  // else a notification
    int id = 0;
    int code = 0;
    QWidget* sender = nullptr;
    bool duringInput = false;  // delivered while an input or timer event was being handled
    QImage shown;              // what the sender showed at that moment
};

// A parent window that keeps every command and notification of its controls.
class RecordingParent final : public QWidget {
public:
    RecordingParent() { resize(400, 300); }

    bool event(QEvent* event) override {
        if (event->type() == CommandEvent::eventType()) {
            const auto* command = static_cast<CommandEvent*>(event);
            delivered.push_back(Delivered{true, command->id(), command->code(), command->sender(),
                                          inputDepth > 0, grabOf(command->sender())});
            return true;
        }
        if (event->type() == NotifyEvent::eventType()) {
            const auto* notify = static_cast<NotifyEvent*>(event);
            delivered.push_back(Delivered{false, notify->id(), notify->code(), notify->sender(),
                                          inputDepth > 0, grabOf(notify->sender())});
            return true;
        }
        return QWidget::event(event);
    }

    int commands() const {
        int count = 0;
        for (const Delivered& one : delivered) {
            count += one.command ? 1 : 0;
        }
        return count;
    }
    int notifications() const { return static_cast<int>(delivered.size()) - commands(); }

    // Shows the window and waits for the platform to expose it.
    void showAndWait() {
        show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(this));
    }

    std::vector<Delivered> delivered;
    bool grabbing = true;

private:
    QImage grabOf(QWidget* sender) const {
        return grabbing && sender != nullptr ? sender->grab().toImage() : QImage();
    }
};

}  // namespace app::testing
