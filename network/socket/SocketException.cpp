/*
 * Turns a failed socket call, address or name lookup into an exception with a code and a bounded
 * message. Each public constructor hands its class name to a protected one, which builds the base
 * with an empty message and then sets it. The message is the given text or, if that is null, the
 * system's text for the code.
 */
#include "network/socket/SocketException.h"

#include <netdb.h>

#include <cstring>
#include <string_view>

namespace network {

namespace {

constexpr std::size_t kMaxText = 255;

std::string_view cut(std::string_view text) {
    return text.substr(0, kMaxText);
}

std::string_view textOrSystemText(int code, const char* text, char* scratch, std::size_t size) {
    if (text != nullptr) {
        return cut(text);
    }
    // This strerror_r may answer a constant string and leave scratch untouched, so its result is
    // used, not the buffer. The view can also point into scratch, which must live until the
    // message is set.
    return cut(strerror_r(code, scratch, size));
}

}  // namespace

SocketException::SocketException(int code, const char* text, std::source_location where) noexcept
    : SocketException("SocketException", code, text, where) {}

SocketException::SocketException(const char* name, int code, const char* text,
                                 std::source_location where) noexcept
    : Exception(name, code, {}, where) {
    char scratch[kMaxText + 1];
    setMessage(textOrSystemText(code, text, scratch, sizeof scratch));
}

SocketAddressException::SocketAddressException(int code, const char* text,
                                               std::source_location where) noexcept
    : SocketAddressException("SocketAddressException", code, text, where) {}

SocketAddressException::SocketAddressException(const char* name, int code, const char* text,
                                               std::source_location where) noexcept
    : Exception(name, code, {}, where) {
    char scratch[kMaxText + 1];
    setMessage(textOrSystemText(code, text, scratch, sizeof scratch));
}

// EAI_* results are not errno values, so the text is passed in and strerror_r is not asked.
SocketAddressInfoException::SocketAddressInfoException(int code, std::source_location where) noexcept
    : SocketAddressException("SocketAddressInfoException", code, gai_strerror(code), where) {}

}  // namespace network
