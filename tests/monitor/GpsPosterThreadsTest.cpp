// The map panel's sentences cross from the control's playback media thread (a thread of the
// test) to the UI thread (the test's own) on the headless loop: every sentence arrives whole,
// in order, as its own fields.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "monitor/GpsSentence.h"
#include "platform/HeadlessUiLoop.h"

namespace monitor {
namespace {

TEST(GpsPosterThreads, SentencesFromAMediaThreadArriveWholeAndInOrder) {
    constexpr int kSentences = 2000;
    constexpr std::uint32_t kMessage = platform::kWmUser + 281;
    platform::HeadlessUiLoop loop;
    struct Handler : platform::IUiMessageHandler {
        void handleMessage(platform::UiMessage& message) override {
            if (const auto* fields = message.payloadAs<SentenceFields>(); message.id == kMessage && fields) {
                received.push_back(*fields);
            }
        }
        std::vector<SentenceFields> received;
    } handler;
    loop.setHandler(&handler);
    GpsSentencePoster poster(loop, kMessage);
    std::thread media([&] {
        for (int i = 0; i < kSentences; ++i) {
            poster.post("$GPRMC," + std::to_string(i) + ",A*" + std::to_string(i % 7));
        }
    });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (handler.received.size() < kSentences && std::chrono::steady_clock::now() < guard) {
        loop.pumpOne(std::chrono::milliseconds(100));
    }
    media.join();
    ASSERT_EQ(handler.received.size(), static_cast<std::size_t>(kSentences));
    for (int i = 0; i < kSentences; ++i) {
        EXPECT_EQ(handler.received[i],
                  (SentenceFields{"$GPRMC", std::to_string(i), "A", std::to_string(i % 7)}));
    }
}

}  // namespace
}  // namespace monitor
