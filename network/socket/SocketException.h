#pragma once

#include <source_location>

#include "foundation/Exception.h"

namespace network {

// A failed socket call: the code is the errno value and the message the given text or, without
// one, the system's text for the code; either is cut at 255 characters.
class SocketException : public foundation::Exception {
public:
    explicit SocketException(int code, const char* text = nullptr,
                             std::source_location where = std::source_location::current()) noexcept;

protected:
    SocketException(const char* name, int code, const char* text, std::source_location where) noexcept;
};

// An address that cannot be used.
class SocketAddressException : public foundation::Exception {
public:
    explicit SocketAddressException(int code, const char* text = nullptr,
                                    std::source_location where = std::source_location::current()) noexcept;

protected:
    SocketAddressException(const char* name, int code, const char* text, std::source_location where) noexcept;
};

// A host name that could not be resolved: the code is the resolver's EAI_* result and the
// message its gai_strerror text.
class SocketAddressInfoException : public SocketAddressException {
public:
    explicit SocketAddressInfoException(
        int code, std::source_location where = std::source_location::current()) noexcept;
};

}  // namespace network
