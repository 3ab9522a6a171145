/*
 * Turns a remote setup session's file types and result codes into plain data: file dialog
 * settings, string-table keys, finished message texts and yes-or-no answers. The functions share
 * no mutable state and can be called in any order. A failure code is first range-checked and
 * mapped to a key, and upgradeFailureText then places that key's text below the general failure
 * heading. Codes outside the known range still give an answer instead of an error.
 */
#include "monitor/SetupAnswers.h"

#include <array>
#include <utility>

#include "app/StringTable.h"
#include "control/Velmora.h"

namespace monitor {

namespace {

FileChoice openChoice(std::string filter, std::string extension) {
    FileChoice choice;
    choice.filter = std::move(filter);
    choice.defaultExtension = std::move(extension);
    choice.mustExist = true;
    choice.overwritePrompt = false;
    return choice;
}

constexpr std::string_view kInvalidFile = "IDS_UPGRADE_FAILED_INVALID_FILE";

// Indexed by vlmUpgradeResult from 1 (vlmUpgradeInvalidPackage) to 9
// (vlmUpgradeVersionIncompatible).
constexpr std::array<std::string_view, 9> kUpgradeFailureKeys = {
    kInvalidFile,
    "IDS_UPGRADE_FAILED_DOWNLOAD",
    "IDS_UPGRADE_FAILED_MOUNT",
    "IDS_UPGRADE_FAILED_PACKAGE_OPEN",
    "IDS_UPGRADE_FAILED_PACKAGE_READ",
    "IDS_UPGRADE_FAILED_PACKAGE_INSTALL",
    "IDS_UPGRADE_FAILED_ALREADY_UPGRADING",
    "IDS_UPGRADE_CANCELLED",
    kInvalidFile,
};

// Ties the table's length to the span of the codes, 9 - 1 + 1 = 9, so a widened range fails to
// compile here. It checks the count only; the order of the keys has to be kept by hand.
static_assert(kUpgradeFailureKeys.size() ==
              velmora::vlmUpgradeVersionIncompatible - velmora::vlmUpgradeInvalidPackage + 1);

}  // namespace

FileChoice upgradePackageChoice() {
    return openChoice("Upgrade File(*.pkg)", "pkg");
}

FileChoice exportChoice(std::int32_t fileType) {
    FileChoice choice;
    switch (fileType) {
        case velmora::vlmCfg:
            choice.filter = "Config File(*.cfg)";
            choice.defaultExtension = "cfg";
            break;
        case velmora::vlmCsv:
            choice.filter = "Config File(*.csv)";
            choice.defaultExtension = "csv";
            break;
        default:
            choice.filter = "error (*)";
            break;
    }
    choice.mustExist = false;
    choice.overwritePrompt = true;
    return choice;
}

FileChoice importChoice() {
    return openChoice("Config File(*.cfg)", "cfg");
}

std::optional<std::string_view> upgradeFailureReasonKey(std::int32_t result) {
    if (result < velmora::vlmUpgradeInvalidPackage || result > velmora::vlmUpgradeVersionIncompatible) {
        return std::nullopt;
    }
    // The range check above keeps this index inside the table: result 4 gives index 3,
    // "IDS_UPGRADE_FAILED_PACKAGE_OPEN".
    return kUpgradeFailureKeys[static_cast<std::size_t>(result - velmora::vlmUpgradeInvalidPackage)];
}

std::string upgradeFailureText(std::int32_t result, const app::StringTable& texts) {
    std::string text = texts.getString("IDS_UPGRADE_FAILED") + "\r\n\r\n";
    if (const std::optional<std::string_view> reason = upgradeFailureReasonKey(result)) {
        text += texts.getString(*reason);
    }
    return text;
}

bool isUpgradePackageRefused(std::int32_t result) {
    // These are the two results that share kInvalidFile in the key table, so the reason shown and
    // this answer belong together.
    return result == velmora::vlmUpgradeInvalidPackage || result == velmora::vlmUpgradeVersionIncompatible;
}

std::string upgradeCompletedText(const app::StringTable& texts) {
    return texts.getString("IDS_UPGRADE_COMPLETED");
}

bool isSetupDisconnectionShown(std::int32_t reason) {
    return reason != velmora::vlmDisconnectNetworkChannelClosed &&
           reason != velmora::vlmDisconnectUserRequest;
}

}  // namespace monitor
