#pragma once

#include <cstdint>

namespace network {

// The send queue a message goes to: 0 urgent (a small queue served first at every message
// boundary: alive probes, voice start and stop), 1 normal (everything else). 2 exists and
// queues nothing.
class Priority {
public:
    constexpr explicit Priority(std::uint16_t value) : _value(value) {}
    constexpr std::uint16_t value() const { return _value; }
    constexpr bool operator==(const Priority&) const = default;

    static const Priority kUrgent;
    static const Priority kNormal;
    static const Priority kUnused;

private:
    std::uint16_t _value;
};

inline constexpr Priority Priority::kUrgent{0};
inline constexpr Priority Priority::kNormal{1};
inline constexpr Priority Priority::kUnused{2};

// The life of a session context's connection.
class SessionState {
public:
    enum Value : std::uint16_t { kConnecting = 0, kConnected = 1, kClosing = 2, kClosed = 3 };

    constexpr SessionState(Value value = kClosed) : _value(value) {}
    constexpr Value value() const { return _value; }
    constexpr bool operator==(const SessionState&) const = default;

private:
    Value _value;
};

// Handed to a session callback for the duration of the call: the disconnection reason of a
// failed connect or a close.
struct SessionEvent {
    int reason = 0;
};

}  // namespace network
