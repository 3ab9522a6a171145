#include "network/session/SessionAccount.h"

#include <cstring>

namespace network {

namespace {

void copyLimited(char (&destination)[SessionAccount::kMaxLength + 1], const char* text) {
    const std::size_t length = text == nullptr ? 0 : strnlen(text, SessionAccount::kMaxLength);
    if (length > 0) {
        std::memcpy(destination, text, length);
    }
    std::memset(destination + length, 0, sizeof destination - length);
}

}  // namespace

SessionAccount::~SessionAccount() {
    // Wipe the password so it does not linger in freed memory; explicit_bzero is not optimised away.
    explicit_bzero(_password, sizeof _password);
}

void SessionAccount::set(const char* user, const char* password) {
    copyLimited(_user, user);
    copyLimited(_password, password);
}

void SessionAccount::clear() {
    set(nullptr, nullptr);
}

}  // namespace network
