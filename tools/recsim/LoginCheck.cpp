/*
 * Compares a login with one configured user and password. The name is tested first; only when it
 * fits is the digest worked out anew from the stored password and the key and compared with the
 * one received. Stored and received texts are cut to the same length, so a longer one counts by
 * its beginning.
 */
#include "tools/recsim/LoginCheck.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string.h>

#include <algorithm>

#include "foundation/Exception.h"

namespace recsim {

LoginCheck::LoginCheck(std::string_view user, std::string_view password)
    : _user(user.substr(0, kLongestText)), _password(password.substr(0, kLongestText)) {}

LoginCheck::~LoginCheck() {
    if (!_password.empty()) {
        // explicit_bzero, because a plain memset just before the string is freed may be optimized
        // away.
        explicit_bzero(_password.data(), _password.size());
    }
}

std::array<std::uint8_t, 16> LoginCheck::loginDigest(std::string_view password,
                                                     const std::array<std::uint8_t, 4>& key) {
    const std::string_view cut = password.substr(0, kLongestText);
    std::array<std::uint8_t, kLongestText + 4> area{};
    std::copy(cut.begin(), cut.end(), area.begin());
    // The key follows the cut password directly: behind a 5-character password it takes bytes 5 to
    // 8, and 9 bytes are hashed.
    std::copy(key.begin(), key.end(), area.begin() + static_cast<std::ptrdiff_t>(cut.size()));
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    const int done =
        EVP_Digest(area.data(), cut.size() + key.size(), digest.data(), &length, EVP_md5(), nullptr);
    // Wiped before the result is looked at, so that the throw leaves no password behind either.
    explicit_bzero(area.data(), area.size());
    if (done != 1 || length != digest.size()) {
        throw foundation::Exception("CryptoException", 0, "MD5 is not available from libcrypto");
    }
    return digest;
}

std::uint8_t LoginCheck::check(std::string_view user, std::span<const std::uint8_t> digest,
                               const std::array<std::uint8_t, 4>& key) const {
    if (user.substr(0, kLongestText) != _user) {
        return kUnknownUser;
    }
    std::array<std::uint8_t, 16> expected = loginDigest(_password, key);
    // The size is tested first, because CRYPTO_memcmp reads 16 bytes from both sides.
    const bool same = digest.size() == expected.size() &&
                      CRYPTO_memcmp(digest.data(), expected.data(), expected.size()) == 0;
    explicit_bzero(expected.data(), expected.size());
    return same ? kOk : kBadPassword;
}

}  // namespace recsim
