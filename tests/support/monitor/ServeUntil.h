#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>

#include "tests/support/HangGuard.h"

namespace monitor::testing {

// Serves Qt's events until condition holds; false when the hang guard of guard ran out first.
inline bool serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + network::testing::hangGuard(guard);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace monitor::testing
