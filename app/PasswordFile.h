#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "foundation/Exception.h"

// How a program takes a password without a command line carrying it: from a file only its owner
// can read.
namespace app {

class PasswordFileException : public foundation::Exception {
public:
    explicit PasswordFileException(std::string_view message,
                                   std::source_location where = std::source_location::current()) noexcept
        : Exception("PasswordFileException", 0, message, where) {}
};

// The first line of a regular file that group and others cannot read (mode 0600 or stricter);
// PasswordFileException otherwise.
std::string readPasswordFile(const std::string& path);

}  // namespace app
