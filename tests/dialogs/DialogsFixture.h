#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/DialogUnits.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor::testing {

// The kit the fixture step makes, which each test copies into a folder of its own.
inline std::filesystem::path dialogsKitFolder() {
    return std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
}

// One notice a panel sent its parent.
struct Notice {
    int id = 0;
    int code = 0;
    bool operator==(const Notice&) const = default;
};

// The main window's place for a panel: it keeps every notice and command its children send.
class NoticeParent final : public QWidget {
public:
    NoticeParent() { resize(760, 300); }

    bool event(QEvent* event) override {
        if (event->type() == app::NotifyEvent::eventType()) {
            const auto* notice = static_cast<app::NotifyEvent*>(event);
            notices.push_back({notice->id(), notice->code()});
            if (onNotice)
                onNotice(notices.back());
            return true;
        }
        if (event->type() == app::CommandEvent::eventType()) {
            commands.push_back(static_cast<app::CommandEvent*>(event)->id());
            return true;
        }
        return QWidget::event(event);
    }

    std::vector<Notice> notices;
    std::vector<int> commands;
    std::function<void(const Notice&)> onNotice;
};

// What every dialog test stands on: fake control timers, a private copy of the kit with its
// tables and English texts, and the kit's look.
class DialogsFixture : public ::testing::Test {
protected:
    app::testing::FakeTimers timers;
    TestTables tables{dialogsKitFolder(), false};
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
};

}  // namespace monitor::testing
