#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "foundation/Exception.h"

// How the test tools take a password: from a file only its owner can read, or from the
// environment, never from the command line.
namespace tools {

class PasswordFileException : public foundation::Exception {
public:
    explicit PasswordFileException(std::string_view message,
                                   std::source_location where = std::source_location::current()) noexcept
        : Exception("PasswordFileException", 0, message, where) {}
};

// The first line of a regular file that group and others cannot read (mode 0600 or stricter);
// PasswordFileException otherwise.
std::string readPasswordFile(const std::string& path);

// The file's password when a path is given, else the environment variable's value, else the
// fallback.
std::string readPassword(const std::string* passwordFile, const char* variable, std::string_view fallback);

}  // namespace tools
