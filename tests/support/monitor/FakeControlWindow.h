#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <chrono>
#include <filesystem>
#include <memory>

#include "monitor/CommandLineInfo.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/FakeVelmora.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor::testing {

// The main window on the fake control, as the window tests start it: one 1920 x 1200 screen, an
// application folder copied from a kit, the administrator logged in from a password file.
class FakeControlWindow : protected WindowSeams {
protected:
    explicit FakeControlWindow(const std::filesystem::path& kit)
        : WindowSeams({QRect(0, 0, 1920, 1200)}), folder(kit) {}

    // Makes the window, runs its initDialog and the login that follows, and lets the control take
    // 64 cameras.
    Torvo2Dlg& startWindow() {
        parseAdministratorLogin(commandLine, folder.path());
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->makeControl = [this](velmora::VelmoraHostEnv&) { return &control; };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
        control.setMaxCameraCount(64);
        return *window;
    }

    // Declared first: the control outlives the window that releases it.
    FakeVelmora control;
    app::testing::FakeTimers timers;
    AppFolder folder;
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
};

}  // namespace monitor::testing
