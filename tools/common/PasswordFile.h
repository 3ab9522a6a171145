#pragma once

#include <string>
#include <string_view>

#include "app/PasswordFile.h"

// How the test tools take a password: from a file only its owner can read, or from the
// environment, never from the command line.
namespace tools {

using app::PasswordFileException;
using app::readPasswordFile;

// The file's password when a path is given, else the environment variable's value, else the
// fallback.
std::string readPassword(const std::string* passwordFile, const char* variable, std::string_view fallback);

}  // namespace tools
