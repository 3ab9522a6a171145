#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/BitMask.h"

namespace network {

// What a client keeps about the connection of one session slot; it is the session's attachment.
// The dispatcher's worker writes it from the session's callbacks while the client's thread
// reads it (is the connection logged in?) and writes the masks: every field is atomic.
class ChannelRecord {
public:
    bool connected() const { return _connected.load(std::memory_order_acquire); }
    void setConnected(bool value) { _connected.store(value, std::memory_order_release); }
    bool userRequested() const { return _userRequested.load(std::memory_order_acquire); }
    void setUserRequested(bool value) { _userRequested.store(value, std::memory_order_release); }
    int loginCode() const { return _loginCode.load(std::memory_order_acquire); }
    int loginValue1() const { return _loginValue1.load(std::memory_order_acquire); }
    int loginValue2() const { return _loginValue2.load(std::memory_order_acquire); }
    void setLogin(int code, int value1, int value2) {
        _loginValue1.store(value1, std::memory_order_relaxed);
        _loginValue2.store(value2, std::memory_order_relaxed);
        _loginCode.store(code, std::memory_order_release);
    }
    foundation::BitMask32 videoMask() const {
        return foundation::BitMask32(_videoMask.load(std::memory_order_acquire));
    }
    void setVideoMask(foundation::BitMask32 mask) {
        _videoMask.store(mask.value(), std::memory_order_release);
    }
    foundation::BitMask32 audioMask() const {
        return foundation::BitMask32(_audioMask.load(std::memory_order_acquire));
    }
    void setAudioMask(foundation::BitMask32 mask) {
        _audioMask.store(mask.value(), std::memory_order_release);
    }

    // Connected and the last login reply's code was 1.
    bool isLoggedIn() const { return connected() && loginCode() == 1; }
    // Back to the state of a slot without a connection.
    void clear() {
        setConnected(false);
        setUserRequested(false);
        setLogin(0, 0, 0);
        _videoMask.store(0, std::memory_order_release);
        _audioMask.store(0, std::memory_order_release);
    }

private:
    std::atomic<bool> _connected{false};
    std::atomic<bool> _userRequested{false};
    std::atomic<int> _loginCode{0};
    std::atomic<int> _loginValue1{0};
    std::atomic<int> _loginValue2{0};
    std::atomic<std::uint32_t> _videoMask{0};
    std::atomic<std::uint32_t> _audioMask{0};
};

}  // namespace network
