#include "app/PasswordHash.h"

#include <sodium.h>

#include <optional>

#include "foundation/thread/Mutex.h"

namespace app {

namespace {

void initialiseSodium() {
    if (sodium_init() < 0) {
        throw foundation::Exception("PasswordHashException", 0, "libsodium cannot be initialised");
    }
}

}  // namespace

PasswordCost PasswordCost::interactive() {
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimum() {
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

namespace {

foundation::LeafMutex processCostMutex;
std::optional<PasswordCost> processCost GUARDED_BY(processCostMutex);

}  // namespace

PasswordCost PasswordCost::processDefault() {
    const foundation::LeafLock lock(processCostMutex);
    return processCost.value_or(interactive());
}

void PasswordCost::setProcessDefault(const PasswordCost& cost) {
    const foundation::LeafLock lock(processCostMutex);
    processCost = cost;
}

std::string PasswordHash::hash(std::string_view clear, const PasswordCost& cost) {
    initialiseSodium();
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(text, clear.data(), clear.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw foundation::Exception("PasswordHashException", 0, "a password hash cannot be made");
    }
    return text;
}

bool PasswordHash::verify(std::string_view hash, std::string_view clear) {
    if (!isHash(hash) || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    initialiseSodium();
    const std::string terminated(hash);
    return crypto_pwhash_str_verify(terminated.c_str(), clear.data(), clear.size()) == 0;
}

bool PasswordHash::needsRehash(std::string_view hash, const PasswordCost& cost) {
    const std::string terminated(hash);
    return crypto_pwhash_str_needs_rehash(terminated.c_str(), cost.opsLimit, cost.memLimit) != 0;
}

}  // namespace app
