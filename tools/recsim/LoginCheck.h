#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace recsim {

// The recorder's check of a login: the user must be its configured user, and the digest the
// MD5 of its password followed by the 4 key bytes it sent in the handshake. Names and
// passwords count with their first 16 characters, as clients send no more.
class LoginCheck {
public:
    static constexpr std::uint8_t kOk = 1;
    static constexpr std::uint8_t kUnknownUser = 3;
    static constexpr std::uint8_t kBadPassword = 4;
    static constexpr std::size_t kLongestText = 16;

    LoginCheck(std::string_view user, std::string_view password);
    ~LoginCheck();
    LoginCheck(const LoginCheck&) = delete;
    LoginCheck& operator=(const LoginCheck&) = delete;

    // kOk, kUnknownUser or kBadPassword (also for a digest that is not 16 bytes long).
    std::uint8_t check(std::string_view user, std::span<const std::uint8_t> digest,
                       const std::array<std::uint8_t, 4>& key) const;

    // MD5 of the first 16 password characters followed by the key, built in one 20-byte area
    // that is wiped afterwards.
    static std::array<std::uint8_t, 16> loginDigest(std::string_view password,
                                                    const std::array<std::uint8_t, 4>& key);

private:
    std::string _user;
    std::string _password;
};

}  // namespace recsim
