/*
 * Translates between the backup control's numeric codes and what the operator picks or reads. A
 * result code first becomes a pair of string-table keys, and only backupResultMessage or
 * backupSecondLine turns keys into text, so the mapping itself needs no language file.
 */
#include "monitor/BackupNotices.h"

#include <algorithm>

#include "app/StringTable.h"
#include "control/Velmora.h"
#include "foundation/Exception.h"

namespace monitor {

std::int32_t backupTypeOfKind(int kind) {
    switch (kind) {
        case kBackupKindMp4:
            return velmora::vlmBackupTypeMP4;
        case kBackupKindStorage:
            return velmora::vlmBackupTypeStorage;
        default:
            throw foundation::Exception("backup: no kind " + std::to_string(kind));
    }
}

int clampBackupPercent(std::int32_t percent) {
    // A report of -1 shows as 0 and one of 250 as 100.
    return std::clamp(percent, 0, 100);
}

BackupResultTexts backupResultTexts(std::int32_t result) {
    constexpr std::string_view fail = "IDS_MSG_FAIL";
    constexpr std::string_view spaceShort = "IDS_MSG_SPACE_SHORT";
    switch (result) {
        case velmora::vlmBackupSucceeded:
            return {"IDS_MSG_COMPLETED", {}, true};
        case velmora::vlmBackupCanceled:
            return {"IDS_MSG_CANCEL", {}, false};
        case velmora::vlmBackupFailedByStorageFull:
        case velmora::vlmBackupFailedByOverLimit:
            return {fail, spaceShort, false};
        case velmora::vlmBackupFailedByOverwritten:
            return {fail, "IDS_DATA_HAS_BEEN_OVERWRITTEN", false};
        case velmora::vlmBackupFailedByWriteFail:
            return {fail, "IDS_DATA_WRITE_FAIL", false};
        case velmora::vlmBackupFailedByNoData:
            return {fail, "IDS_NO_RECORDING_DATA", false};
        default:
            // A code not listed above counts as a failure without a stated reason: the empty
            // second key yields no second line.
            return {fail, {}, false};
    }
}

std::string backupSecondLine(std::string_view key, const app::StringTable& texts) {
    if (key.empty()) {
        return {};
    }
    const std::string& text = texts.getString(key);
    return text == app::StringTable::kMissing ? std::string() : text;
}

std::string backupResultMessage(const BackupResultTexts& texts, const app::StringTable& table) {
    // The result line is used as the table returns it; only the second line is dropped when its
    // key is missing.
    std::string message = table.getString(texts.resultKey);
    const std::string second = backupSecondLine(texts.secondKey, table);
    if (!second.empty()) {
        message += "\r\n\r\n" + second;
    }
    return message;
}

}  // namespace monitor
