#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/automation/Ref.h"
#include "foundation/DateTime.h"

namespace velmora {
class ComObject;
class Variant;
}  // namespace velmora

namespace monitor {

// One storage the screen control lists for a pattern: a backup file (by its file name) or a
// recorder disk. driveIndex is the disk's place in the control's drive list, none for a file
// or a disk the control did not list.
struct LocalStorageEntry {
    std::string name;
    std::uint64_t size = 0;
    foundation::DateTime from;
    foundation::DateTime to;
    std::optional<int> driveIndex;
};

// What the connection dialog's backup and storage pages ask: the storages matching a glob
// pattern, or the recorder disks for the empty pattern. May throw foundation::Exception; the
// pages then list nothing.
using LocalStorageSource = std::function<std::vector<LocalStorageEntry>(std::string_view pattern)>;

// The entries of the control's storage objects, in the control's order: each
// ComLocalStorageInfo's Name, Size (a negative one as 0) and its From and To through
// velmora::dateTimeOf, a date without a calendar form, or the control's 0 for none, unset. A disk's drive
// index is the place of its Path in drives, the list the control numbers its drives by. Objects of another
// class are skipped.
std::vector<LocalStorageEntry> localStorageEntries(std::span<const velmora::Ref<velmora::ComObject>> storages,
                                                   std::span<const std::string> drives);

// Appends the storage objects of the control's answer to GetLocalStorageInfo, an array of
// objects; anything else in it, or an answer of another form, adds nothing.
void appendLocalStorageObjects(const velmora::Variant& listing,
                               std::vector<velmora::Ref<velmora::ComObject>>& list);

// The whole disks of this machine as the screen control numbers them: "\\.\PHYSICALDRIVEn"
// opens the n-th. The names under blockFolder that are whole disks (sd*, vd*, hd* with letters
// after, nvme<n>n<m>, mmcblk<n>), sorted, as "/dev/<name>", at most kMaxDrives. The control
// keeps the same rule in its storage layer; the program cannot ask the library for it, so the
// two lists must agree for a listed disk to open as itself.
inline constexpr std::size_t kMaxDrives = 16;
std::vector<std::string> machineDrives(const std::filesystem::path& blockFolder = "/sys/block");

// A source over the control: list appends the control's objects for a pattern (the main
// window's getLocalStorageInfos), drives answers the drive list at the time of the call.
LocalStorageSource localStorageSource(
    std::function<void(std::string_view pattern, std::vector<velmora::Ref<velmora::ComObject>>& list)> list,
    std::function<std::vector<std::string>()> drives);

}  // namespace monitor
