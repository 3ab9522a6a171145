/*
 * Takes the password from the first source present: a given file is final, and a set but empty
 * variable still beats the fallback.
 */
#include "tools/common/PasswordFile.h"

#include <cstdlib>

namespace tools {

std::string readPassword(const std::string* passwordFile, const char* variable, std::string_view fallback) {
    if (passwordFile != nullptr) {
        return readPasswordFile(*passwordFile);
    }
    if (const char* value = std::getenv(variable)) {
        return value;
    }
    return std::string(fallback);
}

}  // namespace tools
