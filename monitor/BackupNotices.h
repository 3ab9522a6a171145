#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {
class StringTable;
}

// What the main window makes of the control's backup reports: the StartBackup type of the
// operator's choice, the percent the saving dialog shows, and the texts of a result.
namespace monitor {

// The operator's choice: an MP4 file of one camera, or a file in the recorders' own format.
inline constexpr int kBackupKindMp4 = 0;
inline constexpr int kBackupKindStorage = 1;

// The vlmBackupType of a kind; throws foundation::Exception for any other kind, so that no
// backup starts in a format the operator did not choose.
std::int32_t backupTypeOfKind(int kind);

// The control reports the percent unchecked; the dialog shows 0..100.
int clampBackupPercent(std::int32_t percent);

// The saving dialog's texts of a vlmBackupResult: the result line, the second line (empty: none)
// and whether the backup completed (the progress first goes to 100).
struct BackupResultTexts {
    std::string_view resultKey;
    std::string_view secondKey;
    bool completed = false;
    bool operator==(const BackupResultTexts&) const = default;
};
BackupResultTexts backupResultTexts(std::int32_t result);

// The text of the second line: empty without a key, and empty when the language file lacks the
// key, since a language file older than the key would otherwise show "####".
std::string backupSecondLine(std::string_view key, const app::StringTable& texts);
// A result shown in a message box, for a result that arrives while the saving dialog is not
// open: the result line, and the second line after a blank line when there is one.
std::string backupResultMessage(const BackupResultTexts& texts, const app::StringTable& table);

}  // namespace monitor
