#pragma once

#include <cstdint>
#include <string>

namespace network {

// Where and as whom to connect: a recorder's address or name, one of its ports, and the
// login. The password is a secret: never trace or show it.
class SessionTarget {
public:
    SessionTarget() = default;
    SessionTarget(std::string host, std::uint16_t port, std::string user, std::string password)
        : _host(std::move(host)), _port(port), _user(std::move(user)), _password(std::move(password)) {}

    const char* host() const { return _host.c_str(); }
    std::uint16_t port() const { return _port; }
    const char* user() const { return _user.c_str(); }
    const char* password() const { return _password.c_str(); }

private:
    std::string _host;
    std::uint16_t _port = 0;
    std::string _user;
    std::string _password;
};

}  // namespace network
