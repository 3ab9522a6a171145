/*
 * Exports the store in steps: a new file beside the target gets its table, then its rows, and last
 * the target's name. Until the rename the target is not touched, and staying in its directory
 * keeps the rename on one file system.
 */
#include "dialogs/SettingsFileSave.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "app/PrivateFile.h"
#include "app/Setup.h"
#include "app/SetupTable.h"

namespace dialogs {
namespace {

constexpr int kNameTries = 16;

// A fresh private file beside target; its path.
std::string makeTemporaryBeside(const std::string& target) {
    std::random_device seed;
    std::mt19937 random(seed());
    // A candidate that createPrivateFile turns down costs one try, and the last failed try ends
    // the save.
    for (int i = 0; i < kNameTries; ++i) {
        const std::string candidate = target + ".saving-" + std::to_string(random() % 1000000);
        if (app::createPrivateFile(candidate)) {
            return candidate;
        }
    }
    throw SettingsSaveException("no temporary file could be made beside " + target);
}

}  // namespace

void saveSettingsFile(app::Setup& setup, const std::string& target) {
    std::string temporary;
    try {
        temporary = makeTemporaryBeside(target);
    } catch (const SettingsSaveException&) {
        throw;
    } catch (const foundation::Exception& failure) {
        throw SettingsSaveException(target + ": " + failure.getMessage());
    }
    // From here on a temporary file exists, so both handlers below delete it before they throw.
    try {
        {
            // The inner scope destroys this table before exportTo is given the same path.
            app::SetupTable table;
            if (!table.open(temporary, 0)) {
                throw SettingsSaveException(target + ": the settings table could not be made");
            }
        }
        if (!setup.exportTo(temporary)) {
            throw SettingsSaveException(target + ": the settings could not be written");
        }
        std::error_code renamed;
        std::filesystem::rename(temporary, target, renamed);
        if (renamed) {
            throw SettingsSaveException(target + ": " + renamed.message());
        }
    } catch (const SettingsSaveException&) {
        // The error code keeps a failed delete from throwing and hiding the real reason.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    } catch (const foundation::Exception& failure) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw SettingsSaveException(target + ": " + failure.getMessage());
    }
}

}  // namespace dialogs
