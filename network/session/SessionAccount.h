#pragma once

namespace network {

// The user name and password a session logs in with, each kept to 16 characters. The password
// is a secret: it is never traced, logged or shown.
class SessionAccount {
public:
    static constexpr int kMaxLength = 16;

    SessionAccount() { clear(); }
    SessionAccount(const char* user, const char* password) { set(user, password); }
    ~SessionAccount();
    SessionAccount(const SessionAccount&) = default;
    SessionAccount& operator=(const SessionAccount&) = default;

    // Each text is copied with at most 16 characters; nullptr counts as empty.
    void set(const char* user, const char* password);
    void clear();

    const char* user() const { return _user; }
    const char* password() const { return _password; }

private:
    char _user[kMaxLength + 1];
    char _password[kMaxLength + 1];
};

}  // namespace network
