#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "foundation/Exception.h"

// How a program takes a password without a command line carrying it: from a file that is the
// operator's own. One reader serves every password file of the suite (the monitoring program's
// "/passwd-file:" and "/sitepasswd-file:", the tools' "--password-file"), so the rules cannot
// drift apart.
namespace app {

class PasswordFileException : public foundation::Exception {
public:
    explicit PasswordFileException(std::string_view message,
                                   std::source_location where = std::source_location::current()) noexcept
        : Exception("PasswordFileException", 0, message, where) {}
};

// The largest password file taken, in bytes.
inline constexpr std::size_t kLongestPasswordFile = 4096;

// The first line of the file at path, without its one trailing LF or CRLF. The file is opened
// without following a symbolic link and without waiting (a FIFO or device is refused at once,
// never read); it must be a regular file owned by the running user (effective uid), of mode
// 0600 or stricter (no bit for group or others), at most kLongestPasswordFile bytes, with a
// first line that is not empty. Anything else throws PasswordFileException whose message names
// the file and the rule it failed. The bytes read are wiped before return.
std::string readPasswordFile(const std::string& path);

}  // namespace app
