#pragma once

#include <source_location>
#include <string_view>

#include "foundation/Exception.h"

namespace codec {

// Failures of the Hi3511 codecs. The code is the voice or video library's; without a message of
// the thrower's own, the message is the text of the code (textOf).
class Hi3511AudioEncoderException : public foundation::Exception {
public:
    explicit Hi3511AudioEncoderException(
        int code, std::source_location where = std::source_location::current()) noexcept;
    static const char* textOf(int code);
};

class Hi3511AudioDecoderException : public foundation::Exception {
public:
    explicit Hi3511AudioDecoderException(
        int code, std::source_location where = std::source_location::current()) noexcept;
    static const char* textOf(int code);
};

class Hi3511VideoDecoderException : public foundation::Exception {
public:
    explicit Hi3511VideoDecoderException(
        int code, std::source_location where = std::source_location::current()) noexcept;
    Hi3511VideoDecoderException(int code, std::string_view message,
                                std::source_location where = std::source_location::current()) noexcept;
    static const char* textOf(int code);
};

}  // namespace codec
