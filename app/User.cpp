/*
 * Fills a user from a database row, hashes a new password and turns authority bits into language
 * keys.
 */
#include "app/User.h"

#include <array>
#include <utility>

#include "foundation/RowSet.h"

namespace app {

void User::setPassword(std::string_view clear, const PasswordCost& cost) {
    _password = PasswordHash::hash(clear, cost);
}

void User::load(const foundation::RowSet& row) {
    _id = foundation::UniqueID(row.getText(0));
    _name = row.getText(1);
    _description = row.getText(2);
    // The bits are stored as a signed number: kAllRights is written as -1, and this cast makes it
    // 0xFFFFFFFF again.
    _authority = static_cast<std::uint32_t>(row.getInt(3));
    _password = row.getText(4);
}

std::vector<std::string_view> User::rightsKeys(std::uint32_t authority) {
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 9> kRights = {{
        {kSetup, "IDS_SETUP"},
        {kRemoteLive, "IDS_REMOTE_LIVE"},
        {kRemotePtz, "IDS_REMOTE_PTZ"},
        {kRemoteAlarm, "IDS_REMOTE_ALARM"},
        {kVoiceTransmission, "IDS_VOICE_TRANSMISSION"},
        {kRemotePlayback, "IDS_REMOTE_PLAYBACK"},
        {kRemoteBackup, "IDS_REMOTE_BACKUP"},
        {kRemoteSetup, "IDS_REMOTE_SETUP"},
        {kRemoteUpgrade, "IDS_REMOTE_UPGRADE"},
    }};
    std::vector<std::string_view> keys;
    for (const auto& [bit, key] : kRights) {
        // Bits without a table entry are passed over: 0x101 gives IDS_SETUP and IDS_REMOTE_LIVE,
        // while 0x2 gives just IDS_NONE.
        if ((authority & bit) != 0) {
            keys.push_back(key);
        }
    }
    if (keys.empty()) {
        keys.push_back("IDS_NONE");
    }
    return keys;
}

}  // namespace app
