#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/DateTime.h"
#include "seams/LocalStorages.h"

namespace dialogs {

// How a size is written: the backup page with one decimal, the storage page in whole units.
enum class SizeForm { oneDecimal, whole };

// A size in decimal units (B, KB, MB, GB, TB): "1.5GB" or "1GB"; below 1000 always "999B".
std::string formatSize(std::uint64_t bytes, SizeForm form);

// The recorded period, "from-date from-time ~ to-date to-time", in the display patterns of
// the given format indexes; an end that arrived unset is written "-".
std::string formatPeriod(const foundation::DateTime& from, const foundation::DateTime& to, int dateFormat,
                         int timeFormat);

// The backup files' pattern of a folder: the folder with the glob's special characters
// (backslash, '*', '?', '[') escaped, then "/*." and the extension. An empty folder gives an
// empty pattern, which the pages never ask for.
std::string backupPattern(std::string_view folder, std::string_view extension);

// The path the main window opens for a backup file of a folder; a root folder gives "/name".
std::string backupFilePath(std::string_view folder, std::string_view fileName);

// The device path of the n-th listed disk, "\\.\PHYSICALDRIVEn".
std::string drivePath(int driveIndex);

}  // namespace dialogs
