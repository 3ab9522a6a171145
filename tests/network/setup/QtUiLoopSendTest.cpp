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
#include "tests/network/HangGuard.h"
#include "tests/network/setup/UiLoopSendContract.h"

namespace platform::testing {
namespace {

class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        _application = std::make_unique<QCoreApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[32] = "network_setup_qt_uiloop_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QCoreApplication> _application;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

INSTANTIATE_TEST_SUITE_P(Qt, UiLoopSendContract, ::testing::Values(LoopFactory([] {
                             return std::unique_ptr<IUiLoop>(std::make_unique<QtUiLoop>());
                         })),
                         [](const ::testing::TestParamInfo<LoopFactory>&) {
                             return std::string("QtUiLoop");
                         });

// Stalls the UI thread inside the pump's processEvents until both senders wait: their wake-ups
// then all reach the loop while it pumps.
class StallUntilSendsWait final : public QObject {
public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit StallUntilSendsWait(QtUiLoop& loop, std::function<void()> startSenders)
        : _loop(loop), _startSenders(std::move(startSenders)) {}
    bool event(QEvent* event) override {
        if (event->type() != type()) {
            return QObject::event(event);
        }
        _startSenders();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (_loop.pending() < 2 && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Their wake-ups are handled here, inside the pump, as any nested event handling does.
        QCoreApplication::sendPostedEvents();
        return true;
    }

private:
    QtUiLoop& _loop;
    std::function<void()> _startSenders;
};

// A handler of the running Qt loop pumps (as the upgrade's sender and its wait for room do)
// while two workers make blocking sends; nothing else happens. Both sends must return.
TEST(QtUiLoopWakeUps, TwoSendsMadeDuringANestedPumpAreBothDelivered) {
    QtUiLoop loop;
    RecordTouchingHandler handler;
    loop.setHandler(&handler);
    std::vector<std::future<bool>> sends;
    StallUntilSendsWait stall(loop, [&] {
        for (int value : {1, 2}) {
            sends.push_back(std::async(std::launch::async, [&loop, value] {
                StackRecord record{value};
                return loop.send(kRecordMessage, 1, reinterpret_cast<std::intptr_t>(&record));
            }));
        }
    });
    QEventLoop running;
    QTimer::singleShot(0, [&] {
        QCoreApplication::postEvent(&stall, new QEvent(StallUntilSendsWait::type()));
        loop.pumpOne(std::chrono::seconds(30));
    });
    // Ends the loop once both sends returned; the watchdog only guards against a hang.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (sends.size() == 2 && std::all_of(sends.begin(), sends.end(), [](const std::future<bool>& f) {
                return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            })) {
            running.quit();
        }
    });
    check.start(5);
    bool timedOut = false;
    QTimer::singleShot(network::testing::hangGuard(std::chrono::seconds(60)), [&] {
        timedOut = true;
        running.quit();
    });
    running.exec();
    EXPECT_FALSE(timedOut) << "a send made during the pump was never delivered";
    loop.closeSends();
    for (auto& send : sends) {
        send.get();
    }
    EXPECT_EQ(handler.handledCount(), 2);
    loop.setHandler(nullptr);
}

}  // namespace
}  // namespace platform::testing
