#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace app {

// A site password cannot be sealed: the key file is missing and cannot be made, or has the
// wrong size.
class SiteSecretsException : public foundation::Exception {
public:
    explicit SiteSecretsException(std::string_view message,
                                  std::source_location where = std::source_location::current()) noexcept
        : Exception("SiteSecretsException", 0, message, where) {}
};

// Keeps recorder passwords encrypted at rest. A password must reach the recorder, so it cannot
// be hashed; it is sealed with libsodium's secretbox under a 32-byte key kept in a file of
// mode 0600, in a folder of mode 0700, readable by the user alone.
//
// What this protects: copies of app.db (backups, support bundles, a file sent along with a
// problem report) hold no usable password without the key file. It does not protect against
// anything running as the same user account, which can read the key as the programs do.
//
// The key is made on first need: 32 random bytes written to a temporary 0600 file, synced,
// then linked into place, so two programs starting together end with the one key that linked
// first. It is never overwritten: a key file of the wrong size stays as it is, and sealing
// refuses while opening answers nothing.
//
// A sealed value is "enc1:" + base64(nonce, secretbox). Passwords never reach a trace or an
// exception text. Any thread may use one SiteSecrets.
class SiteSecrets : public foundation::ISingleton {
public:
    static constexpr std::string_view kPrefix = "enc1:";
    static constexpr std::size_t kKeySize = 32;

    // The key file ${XDG_DATA_HOME:-$HOME/.local/share}/torvo/site.key.
    SiteSecrets();
    explicit SiteSecrets(std::string keyPath);
    ~SiteSecrets() override;

    static SiteSecrets& getInstance();
    static std::string defaultKeyPath();

    // The sealed form of clear; "" stays "". Throws SiteSecretsException without a usable key.
    std::string seal(std::string_view clear);
    // The clear text of a sealed value, "" for "", or nothing when it cannot be opened (no key,
    // another key, a damaged or foreign value).
    std::optional<std::string> open(std::string_view sealed);
    // Whether value is in the sealed form (it may still fail to open).
    static bool isSealed(std::string_view value);

    const std::string& getKeyPath() const { return _keyPath; }

private:
    // Loads the key once; with create, makes it when the file is missing. False without one.
    bool loadKey(bool create) REQUIRES(_mutex);
    enum class KeyFile { kLoaded, kMissing, kUnusable };
    KeyFile readKeyFile() REQUIRES(_mutex);
    void createKeyFile() REQUIRES(_mutex);

    const std::string _keyPath;
    foundation::Mutex _mutex;
    std::array<std::uint8_t, kKeySize> _key GUARDED_BY(_mutex){};
    bool _hasKey GUARDED_BY(_mutex) = false;
};

}  // namespace app
