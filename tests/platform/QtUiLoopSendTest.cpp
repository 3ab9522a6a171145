// The send contract on the Qt UI loop, under the offscreen platform.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/qt/QtUiLoop.h"
#include "tests/platform/UiLoopSendContract.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace platform::testing {
namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QCoreApplication>);

INSTANTIATE_TEST_SUITE_P(Qt, UiLoopSendContract, ::testing::Values(LoopFactory([] {
                             return std::unique_ptr<IUiLoop>(std::make_unique<QtUiLoop>());
                         })),
                         [](const ::testing::TestParamInfo<LoopFactory>&) {
                             // A fixed name works because the suite has a single parameter; gtest
                             // requires the names within one instantiation to differ.
                             return std::string("QtUiLoop");
                         });

// Runs meanwhile inside the pump's processEvents, then hands the events it set off (the
// senders' wake-ups) to Qt while the pump is still running.
class RunInsideThePump final : public QObject {
public:
    static QEvent::Type type() {
        // registerEventType hands out a new number on each call, so the static keeps one for the
        // whole run; the event posted and the check in event() must agree on it.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit RunInsideThePump(std::function<void()> meanwhile) : _meanwhile(std::move(meanwhile)) {}
    bool event(QEvent* event) override {
        if (event->type() != type()) {
            return QObject::event(event);
        }
        _meanwhile();
        // Uses up the senders' wake-up events while pumpOne is still on the stack. The messages
        // behind them then depend on the loop waking itself again after the pump, which is what
        // the nested-pump contract checks.
        QCoreApplication::sendPostedEvents();
        return true;
    }

private:
    std::function<void()> _meanwhile;
};

// The UI thread runs a real QEventLoop, as under QCoreApplication::exec().
NestedPumpHarness qtHarness() {
    NestedPumpHarness harness;
    harness.make = [] { return std::unique_ptr<IUiLoop>(std::make_unique<QtUiLoop>()); };
    harness.runLoop = [](IUiLoop&, const std::function<void()>& first, const std::function<bool()>& done) {
        QEventLoop running;
        // A zero timer fires only once exec() is running, so first really runs nested inside the
        // event loop.
        QTimer::singleShot(0, [&] { first(); });
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done()) {
                running.quit();
            }
        });
        // Nothing signals that done has become true, so it is polled every 5 ms. The poll does not
        // pump the UI loop, so it delivers no message itself.
        check.start(5);
        bool timedOut = false;
        QTimer::singleShot(network::testing::hangGuard(std::chrono::seconds(60)), [&] {
            timedOut = true;
            running.quit();
        });
        running.exec();
        return !timedOut;
    };
    harness.pumpWhile = [](IUiLoop& loop, const std::function<void()>& meanwhile) {
        RunInsideThePump inside(meanwhile);
        // Posted before the pump starts, so that the pump's own event processing finds it. Qt owns
        // the posted event; inside stays on the stack until pumpOne has returned.
        QCoreApplication::postEvent(&inside, new QEvent(RunInsideThePump::type()));
        loop.pumpOne(network::testing::hangGuard(std::chrono::seconds(30)));
    };
    // pending() is reached through the concrete type; the cast holds because make builds nothing
    // but a QtUiLoop.
    harness.waiting = [](IUiLoop& loop) { return static_cast<QtUiLoop&>(loop).pending(); };
    return harness;
}

INSTANTIATE_TEST_SUITE_P(Qt, UiLoopNestedPumpContract, ::testing::Values(qtHarness()),
                         [](const ::testing::TestParamInfo<NestedPumpHarness>&) {
                             return std::string("QtUiLoop");
                         });

}  // namespace
}  // namespace platform::testing
