#pragma once

#include <source_location>

#include "foundation/Exception.h"

namespace network {

// A session's send queue had no room for a packet.
class SendQueueOverflowException : public foundation::Exception {
public:
    explicit SendQueueOverflowException(std::source_location where = std::source_location::current()) noexcept
        : Exception("SendQueueOverflowException", 0, "send queue overflow", where) {}
    // Names the operation whose packet found no room.
    explicit SendQueueOverflowException(std::string_view operation,
                                        std::source_location where = std::source_location::current()) noexcept
        : Exception("SendQueueOverflowException", 0, operation, where) {}
};

// A request named a handle that belongs to no connection (never issued, or already closed).
class InvalidSessionHandleException : public foundation::Exception {
public:
    explicit InvalidSessionHandleException(
        int handle, std::source_location where = std::source_location::current()) noexcept;
};

// The service's analyzer cannot build the requested packet.
class UnsupportedPacketException : public foundation::Exception {
public:
    explicit UnsupportedPacketException(std::string_view what,
                                        std::source_location where = std::source_location::current()) noexcept
        : Exception("UnsupportedPacketException", 0, what, where) {}
};

}  // namespace network
