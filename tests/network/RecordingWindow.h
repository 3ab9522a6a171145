#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/HeadlessUiLoop.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// Keeps every message a client posts, as the control's window would get them.
class MessageRecorder final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& message) override { messages.push_back(std::move(message)); }
    std::vector<platform::UiMessage> messages;
};

// The control's window in a test: the test's thread pumps it and finds the messages.
class RecordingWindow {
public:
    RecordingWindow() { window.setHandler(&recorder); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    // Pumps the window until a message with the id (and handle, unless -1) has arrived, the
    // nth (from 1) of them when nth is given; the message (valid until the next pump), or
    // nullptr after the time-out.
    const platform::UiMessage* pumpUntil(std::uint32_t id, int handle = -1,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                         int nth = 1) {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(timeout);
        std::size_t seen = 0;
        int found = 0;
        while (true) {
            for (; seen < recorder.messages.size(); ++seen) {
                const platform::UiMessage& message = recorder.messages[seen];
                if (message.id == id && (handle < 0 || message.wParam == handle) && ++found == nth) {
                    return &message;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return nullptr;
            }
            window.pumpOne(std::chrono::milliseconds(20));
        }
    }
    // Every message of the id so far, after pumping what is pending (valid until the next pump).
    std::vector<const platform::UiMessage*> messagesOf(std::uint32_t id) {
        while (window.pumpOne(std::chrono::milliseconds(0))) {
        }
        std::vector<const platform::UiMessage*> found;
        for (const auto& message : recorder.messages) {
            if (message.id == id) {
                found.push_back(&message);
            }
        }
        return found;
    }

    platform::HeadlessUiLoop window;
    MessageRecorder recorder;
};

}  // namespace network::testing
