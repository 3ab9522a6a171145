// The send contract on the headless UI loop, plus its order: posted and sent messages in the
// order they arrived.
#include <future>

#include "platform/HeadlessUiLoop.h"
#include "tests/platform/UiLoopSendContract.h"

namespace platform::testing {
namespace {

// Runs the shared send contract on HeadlessUiLoop. The lambda builds a new loop at each call, so
// no queued message carries over from one loop to the next.
INSTANTIATE_TEST_SUITE_P(Headless, UiLoopSendContract, ::testing::Values(LoopFactory([] {
                             return std::unique_ptr<IUiLoop>(std::make_unique<HeadlessUiLoop>());
                         })),
                         [](const ::testing::TestParamInfo<LoopFactory>&) {
                             return std::string("HeadlessUiLoop");
                         });

// The headless UI thread's own loop is a pump; a nested pump is one more pumpOne inside it.
NestedPumpHarness headlessHarness() {
    NestedPumpHarness harness;
    harness.make = [] { return std::unique_ptr<IUiLoop>(std::make_unique<HeadlessUiLoop>()); };
    harness.runLoop = [](IUiLoop& loop, const std::function<void()>& first,
                         const std::function<bool()>& done) {
        first();
        // A done condition that never comes true ends in false here, so the test fails instead of
        // hanging.
        const auto deadline =
            std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(60));
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            loop.pumpOne(std::chrono::milliseconds(5));
        }
        return true;
    };
    harness.pumpWhile = [](IUiLoop& loop, const std::function<void()>& meanwhile) {
        // Runs before the pump and on the same thread, so what it posts is already queued when the
        // single nested pumpOne looks.
        meanwhile();
        loop.pumpOne(network::testing::hangGuard(std::chrono::seconds(30)));
    };
    harness.waiting = [](IUiLoop& loop) {
        // The cast holds because make above builds nothing but a HeadlessUiLoop. Posted messages
        // and waiting sends are counted apart, so the total needs both.
        auto& headless = static_cast<HeadlessUiLoop&>(loop);
        return headless.pending() + headless.pendingSends();
    };
    return harness;
}

INSTANTIATE_TEST_SUITE_P(Headless, UiLoopNestedPumpContract, ::testing::Values(headlessHarness()),
                         [](const ::testing::TestParamInfo<NestedPumpHarness>&) {
                             return std::string("HeadlessUiLoop");
                         });

TEST(HeadlessUiLoopSend, MessagesArePumpedInArrivalOrder) {
    HeadlessUiLoop loop;
    RecordTouchingHandler handler;
    loop.setHandler(&handler);
    loop.post(1, 0, 0);
    // The send blocks until this thread pumps it, so it has to come from another thread.
    auto sent = std::async(std::launch::async, [&] { return loop.send(2, 0, 0); });
    // Message 3 may be posted only once the send is queued, or it could arrive ahead of 2.
    while (loop.pendingSends() == 0) {
        std::this_thread::yield();
    }
    loop.post(3, 0, 0);
    std::vector<std::uint32_t> order;
    class Order final : public IUiMessageHandler {
    public:
        explicit Order(std::vector<std::uint32_t>& ids) : _ids(ids) {}
        void handleMessage(UiMessage& message) override { _ids.push_back(message.id); }

    private:
        std::vector<std::uint32_t>& _ids;
    } recordOrder(order);
    // Replaced before the first pump, so all three messages reach the recorder.
    loop.setHandler(&recordOrder);
    // Posts 1 and 3; the send of 2 is counted by pendingSends.
    EXPECT_EQ(loop.pending(), 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
    }
    // Asked for only after the pumping; waiting sooner would block the thread that has to pump.
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(loop.pending(), 0u);
    EXPECT_EQ(loop.pendingSends(), 0u);
}

}  // namespace
}  // namespace platform::testing
