/*
 * Turns short texts into sealed envelopes and back with a secret key kept in a file. An envelope
 * is a prefix followed by the base64 form of nonce, authentication tag and ciphertext. seal and
 * open both get the key through loadKey, which reads the file on first need and then keeps the key
 * in memory; only seal may cause a key file to be made. The key and its loaded flag are shared
 * state under the mutex. seal reports a missing key by throwing, open by an empty optional.
 */
#include "app/SiteSecrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/Trace.h"
#include "foundation/UniqueFd.h"

namespace app {

namespace {

// sodium_init answers 1 when the library is already initialised, so only a negative result is a
// failure.
void initialiseSodium() {
    if (sodium_init() < 0) {
        throw SiteSecretsException("libsodium cannot be initialised");
    }
}

// write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the other 6.
// After a false result part of the data may already be in the file.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

SiteSecrets::SiteSecrets() : SiteSecrets(defaultKeyPath()) {}

// The key file is not touched here, so a missing or unusable one shows only at the first seal or
// open that needs it.
SiteSecrets::SiteSecrets(std::string keyPath) : _keyPath(std::move(keyPath)) {
    initialiseSodium();
}

SiteSecrets::~SiteSecrets() {
    // Unlike a plain memset, sodium_memzero is not optimised away just before the object ends.
    sodium_memzero(_key.data(), _key.size());
}

SiteSecrets& SiteSecrets::getInstance() {
    return foundation::getInstance<SiteSecrets>();
}

std::string SiteSecrets::defaultKeyPath() {
    std::string base;
    // A relative XDG_DATA_HOME is ignored and HOME is tried next; with HOME=/home/op the base is
    // /home/op/.local/share.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        base = ".";
    }
    return base + "/torvo/site.key";
}

// Looks at the prefix alone, so a damaged envelope still counts as sealed and fails only in open.
bool SiteSecrets::isSealed(std::string_view value) {
    return value.starts_with(kPrefix);
}

std::string SiteSecrets::seal(std::string_view clear) {
    // Empty text stays empty, so saving a site without a password needs no key and creates none.
    if (clear.empty()) {
        return {};
    }
    // Held to the end because loadKey fills _key and the encryption reads it; loadKey and the
    // functions it calls take no lock themselves.
    foundation::MutexLock lock(_mutex);
    if (!loadKey(true)) {
        throw SiteSecretsException("no usable site key in " + _keyPath);
    }
    // An 8-byte password gives 24 + 16 + 8 = 48 bytes: nonce, tag, ciphertext. The nonce is random
    // for each call, so sealing the same text twice gives different envelopes.
    std::vector<std::uint8_t> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), box.data(),
                          _key.data());
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length macro counts the terminating zero: 48 bytes need 64 characters, so 65 are
    // reserved and the resize below drops the last.
    std::string text(sodium_base64_ENCODED_LEN(box.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), variant);
    text.resize(text.find('\0'));
    return std::string(kPrefix) + text;
}

std::optional<std::string> SiteSecrets::open(std::string_view sealed) {
    if (sealed.empty()) {
        return std::string();
    }
    if (!isSealed(sealed)) {
        return std::nullopt;
    }
    const std::string_view text = sealed.substr(kPrefix.size());
    // Decoded data is never longer than its base64 text, so the text's length is room enough.
    std::vector<std::uint8_t> box(text.size());
    std::size_t boxSize = 0;
    // With no end pointer given, characters left over after the base64 make decoding fail. The
    // minimum length keeps the subtraction below from wrapping; exactly 40 bytes would open to an
    // empty text.
    if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxSize, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    foundation::MutexLock lock(_mutex);
    // Opening never creates a key, since a new one could not open an existing envelope.
    if (!loadKey(false)) {
        return std::nullopt;
    }
    std::string clear(boxSize - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked first, so a wrong key or a changed byte gives no value rather than
    // garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   box.data() + crypto_secretbox_NONCEBYTES,
                                   boxSize - crypto_secretbox_NONCEBYTES, box.data(), _key.data()) != 0) {
        return std::nullopt;
    }
    return clear;
}

// The caller must hold _mutex. An unusable file ends the attempt even when create is true; only a
// missing one leads to a new key.
bool SiteSecrets::loadKey(bool create) {
    if (_hasKey) {
        return true;
    }
    switch (readKeyFile()) {
        case KeyFile::kLoaded:
            return true;
        case KeyFile::kUnusable:
            return false;
        case KeyFile::kMissing:
            break;
    }
    if (!create) {
        return false;
    }
    createKeyFile();
    // Reads the key back from the file because another program may have linked its own first; both
    // then use the same key.
    return readKeyFile() == KeyFile::kLoaded;
}

SiteSecrets::KeyFile SiteSecrets::readKeyFile() {
    // With O_NOFOLLOW a symbolic link in the file's place fails to open and counts as unusable,
    // not missing.
    foundation::UniqueFd file(::open(_keyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return KeyFile::kMissing;
        }
        foundation::tracePrint("site key %s cannot be read (errno %d)", _keyPath.c_str(), errno);
        return KeyFile::kUnusable;
    }
    struct stat status {};
    // Checks the descriptor already open, so the file examined is the one read.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != static_cast<off_t>(kKeySize)) {
        foundation::tracePrint("site key %s is not a %zu-byte file; it is left as it is", _keyPath.c_str(),
                               kKeySize);
        return KeyFile::kUnusable;
    }
    std::size_t got = 0;
    while (got < kKeySize) {
        const ssize_t n = ::read(file.get(), _key.data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            foundation::tracePrint("site key %s cannot be read", _keyPath.c_str());
            return KeyFile::kUnusable;
        }
        got += static_cast<std::size_t>(n);
    }
    // Set only once every byte has arrived; a read that fails half-way may leave part of a key in
    // _key, but it is not used.
    _hasKey = true;
    return KeyFile::kLoaded;
}

// Writes the key under a temporary name and then links it to the real one, so another program
// finds either no key file or a whole one.
void SiteSecrets::createKeyFile() {
    const std::filesystem::path path(_keyPath);
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code ignored;
    // An error here is not lost: the mkdir below then fails and throws. The last folder is made
    // separately so that it gets mode 0700.
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw SiteSecretsException("the site key folder cannot be made: " + folder.string());
    }
    // The temporary file lies in the same folder because a hard link cannot cross file systems.
    // mkostemp writes the real name over the X's.
    std::string temporary = _keyPath + ".XXXXXX";
    foundation::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
    if (file.get() < 0) {
        throw SiteSecretsException("the site key cannot be written in " + folder.string());
    }
    std::array<std::uint8_t, kKeySize> key;
    randombytes_buf(key.data(), key.size());
    // Synced before the link, so that the final name does not point to unwritten data after a
    // crash.
    const bool written = writeAll(file.get(), key.data(), key.size()) && ::fsync(file.get()) == 0;
    sodium_memzero(key.data(), key.size());
    // link, unlike rename, never replaces a key another program linked first.
    const bool linked = written && (::link(temporary.c_str(), _keyPath.c_str()) == 0 || errno == EEXIST);
    ::unlink(temporary.c_str());
    if (!linked) {
        throw SiteSecretsException("the site key cannot be written: " + _keyPath);
    }
    // Syncing the folder makes the new name itself durable; if the folder cannot be opened, the
    // step is skipped.
    if (foundation::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        directory.get() >= 0) {
        ::fsync(directory.get());
    }
}

}  // namespace app
