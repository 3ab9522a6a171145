#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/AbstractDatabaseRecord.h"
#include "app/PasswordHash.h"
#include "foundation/UniqueID.h"

namespace app {

// One user of the monitoring program: a name, a description, a set of rights (authority bits)
// and the Argon2id hash of the password, stored in table "users". The record never holds a
// clear password.
class User : public AbstractDatabaseRecord {
public:
    // The authority bits that carry a right.
    static constexpr std::uint32_t kSetup = 0x1;
    static constexpr std::uint32_t kRemoteLive = 0x100;
    static constexpr std::uint32_t kRemotePtz = 0x200;
    static constexpr std::uint32_t kRemoteAlarm = 0x400;
    static constexpr std::uint32_t kVoiceTransmission = 0x800;
    static constexpr std::uint32_t kRemotePlayback = 0x10000;
    static constexpr std::uint32_t kRemoteBackup = 0x20000;
    static constexpr std::uint32_t kRemoteSetup = 0x1000000;
    static constexpr std::uint32_t kRemoteUpgrade = 0x2000000;
    static constexpr std::uint32_t kAllRights = 0xFFFFFFFF;

    // A new identifier, empty texts and hash, authority 0.
    User() = default;
    explicit User(const foundation::UniqueID& id) : _id(id) {}
    explicit User(ForLoad) : _id(foundation::UniqueID::zero()) {}
    User(const User&) = default;
    User& operator=(const User&) = default;

    const foundation::UniqueID& getId() const { return _id; }
    const std::string& getName() const { return _name; }
    void setName(std::string_view name) { _name = name; }
    const std::string& getDescription() const { return _description; }
    void setDescription(std::string_view description) { _description = description; }
    std::uint32_t getAuthority() const { return _authority; }
    void setAuthority(std::uint32_t authority) { _authority = authority; }
    // The stored hash.
    const std::string& getPassword() const { return _password; }

    // Replaces the hash by one of clear made at cost.
    void setPassword(std::string_view clear, const PasswordCost& cost = PasswordCost::interactive());
    // Whether clear is the password, compared in constant time.
    bool checkPassword(std::string_view clear) const { return PasswordHash::verify(_password, clear); }

    // Columns 0 to 4 of "users": id, name, description, authority, password.
    void load(const foundation::RowSet& row) override;

    // The language keys of the rights set in authority, in the rights' table order, or
    // "IDS_NONE" alone when none is set.
    static std::vector<std::string_view> rightsKeys(std::uint32_t authority);

private:
    foundation::UniqueID _id;
    std::string _name;
    std::string _description;
    std::string _password;
    std::uint32_t _authority = 0;
};

}  // namespace app
