#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/BitMask.h"
#include "foundation/thread/Mutex.h"
#include "network/session/SessionTypes.h"

namespace network {

// What a client keeps about the connection of one session slot; it is the session's attachment.
// The dispatcher's worker writes it from the session's callbacks while the client's thread
// reads it (is the connection logged in?) and writes the masks and the user's close.
//
// A record belongs to one connection at a time, named by its handle: bind starts it afresh for
// a new connection, end closes it. The client's writes name the handle they mean and change the
// record only while it is still that connection's, in one step with their check, so nothing of
// one connection can leak into the slot's next.
class ChannelRecord {
public:
    static constexpr int kNoConnection = -1;

    // A new connection on the slot: every field back to its start, the record now the handle's.
    void bind(int handle);
    // The connection ended: cleared, no connection's any more. Answers whether the user had
    // asked for the close.
    bool end();
    // What a client reports when a connection closed with the event: ends the record (the
    // session's attachment, when it has one) and answers 301 when the user had asked for the
    // close, else the event's reason.
    static int reasonOfClose(void* attachment, const SessionEvent* event);

    // The user asked to close the handle's connection; false, and nothing stored, when the record
    // is not that connection's.
    bool requestClose(int handle);
    // Stores the mask when the record is the handle's logged-in connection and the mask differs;
    // true when stored (the caller then sends it).
    bool updateVideoMask(int handle, foundation::BitMask32 mask);
    bool updateAudioMask(int handle, foundation::BitMask32 mask);

    int handle() const;
    bool connected() const { return _connected.load(std::memory_order_acquire); }
    void setConnected(bool value) { _connected.store(value, std::memory_order_release); }
    bool userRequested() const { return _userRequested.load(std::memory_order_acquire); }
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
    foundation::BitMask32 audioMask() const {
        return foundation::BitMask32(_audioMask.load(std::memory_order_acquire));
    }

    // Connected and the last login reply's code was 1.
    bool isLoggedIn() const { return connected() && loginCode() == 1; }

private:
    void clear() REQUIRES(_mutex);
    bool updateMask(std::atomic<std::uint32_t>& field, int handle, foundation::BitMask32 mask);

    mutable foundation::Mutex _mutex;  // makes each check and its store one step
    int _handle GUARDED_BY(_mutex) = kNoConnection;
    std::atomic<bool> _connected{false};
    std::atomic<bool> _userRequested{false};
    std::atomic<int> _loginCode{0};
    std::atomic<int> _loginValue1{0};
    std::atomic<int> _loginValue2{0};
    std::atomic<std::uint32_t> _videoMask{0};
    std::atomic<std::uint32_t> _audioMask{0};
};

}  // namespace network
