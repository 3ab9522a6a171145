#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Exception.h"

namespace app {

// The work an Argon2id hash costs: libsodium's interactive limits in the programs, its minimum
// limits where many hashes are made for tests.
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;

    static PasswordCost interactive();
    static PasswordCost minimum();
    // The cost of the process's own user table and authorizer: interactive, unless the process
    // chose another before they were made (test programs that open the window at every test).
    static PasswordCost processDefault();
    static void setProcessDefault(const PasswordCost& cost);
};

// The program users' password hashes: Argon2id strings made by libsodium's crypto_pwhash_str,
// which carry their own salt and parameters ("$argon2id$v=19$m=...,t=...,p=1$...").
class PasswordHash {
public:
    static constexpr std::string_view kPrefix = "$argon2id$";

    // Throws foundation::Exception when the hash cannot be made (out of memory).
    static std::string hash(std::string_view clear, const PasswordCost& cost);
    // Whether clear matches hash, compared in constant time; false for a value that is no hash.
    static bool verify(std::string_view hash, std::string_view clear);
    // Whether hash was made with other parameters than cost.
    static bool needsRehash(std::string_view hash, const PasswordCost& cost);
    static bool isHash(std::string_view value) { return value.starts_with(kPrefix); }
};

}  // namespace app
