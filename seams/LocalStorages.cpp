/*
 * Turns the control's storage objects into plain entries and lists this machine's whole disks, so
 * that a disk entry can carry its drive number. The function built at the end ties the steps
 * together: it collects objects for a pattern, fetches the drive list when the pattern is empty,
 * and converts both into entries. Properties are read by name through small helpers that replace a
 * missing or mistyped value with a default, so one unreadable property does not drop its entry.
 * The drive number is a position in a sorted list, which makes the order of that list part of the
 * result.
 */
#include "seams/LocalStorages.h"

#include <algorithm>
#include <system_error>

#include "control/Velmora.h"
#include "control/automation/ComObject.h"
#include "control/automation/Identities.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"

namespace monitor {

namespace {

// The property of the name, or none when the object has no such property or cannot read it.
std::optional<velmora::Variant> propertyOf(const velmora::ComObject& object, std::string_view name) {
    const std::optional<int> dispid = object.dispidOfName(name);
    velmora::Variant value;
    if (!dispid || object.get(*dispid, value) != velmora::HResult::Ok)
        return std::nullopt;
    return value;
}

// Empty when the property is missing or holds no text. The string is copied out before the local
// variant that holds it goes away.
std::string textOf(const velmora::ComObject& object, std::string_view name) {
    const std::optional<velmora::Variant> value = propertyOf(object, name);
    return value && value->text() != nullptr ? *value->text() : std::string();
}

std::int64_t integerOf(const velmora::ComObject& object, std::string_view name) {
    const std::optional<velmora::Variant> value = propertyOf(object, name);
    return value ? value->integer().value_or(0) : 0;
}

// The control writes a date it does not have as 0 (30 December 1899), which no recording
// carries: that end arrived unset.
foundation::DateTime dateOf(const velmora::ComObject& object, std::string_view name) {
    const std::optional<velmora::Variant> value = propertyOf(object, name);
    const std::optional<double> date = value ? value->real() : std::nullopt;
    return date && *date != 0.0 ? velmora::dateTimeOf(*date) : foundation::DateTime::unset();
}

// At least one letter must follow the prefix and nothing else may: "sda" passes, while "sd" and
// the partition "sda1" do not.
bool isLettersAfter(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && name.size() > prefix.size() &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= 'a' && c <= 'z'; });
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isWholeDiskName(std::string_view name) {
    if (isLettersAfter(name, "sd") || isLettersAfter(name, "vd") || isLettersAfter(name, "hd"))
        return true;
    // "mmcblk0" leaves "0" and passes; "mmcblk0p1" leaves "0p1" and fails, which keeps partitions
    // out.
    if (name.starts_with("mmcblk"))
        return isDigits(name.substr(6));
    if (name.starts_with("nvme")) {
        const std::string_view rest = name.substr(4);
        // The search starts after the prefix because "nvme" itself begins with an n. "nvme0n1"
        // splits into "0" and "1"; "nvme0n1p2" leaves "1p2" after the n and is refused.
        const std::size_t n = rest.find('n');
        return n != std::string_view::npos && isDigits(rest.substr(0, n)) && isDigits(rest.substr(n + 1));
    }
    return false;
}

}  // namespace

std::vector<LocalStorageEntry> localStorageEntries(std::span<const velmora::Ref<velmora::ComObject>> storages,
                                                   std::span<const std::string> drives) {
    std::vector<LocalStorageEntry> entries;
    for (const velmora::Ref<velmora::ComObject>& held : storages) {
        if (!held || held->classInfo().progId != velmora::identity::kLocalStorageInfo.progId)
            continue;
        const velmora::ComObject& storage = *held;
        LocalStorageEntry entry;
        entry.name = textOf(storage, "Name");
        // Clamped before the cast: -1 converted directly would become the largest 64-bit size.
        entry.size = static_cast<std::uint64_t>(std::max<std::int64_t>(integerOf(storage, "Size"), 0));
        entry.from = dateOf(storage, "From");
        entry.to = dateOf(storage, "To");
        if (integerOf(storage, "Type") == velmora::vlmLocalStorageTypeDisk) {
            const std::string path = textOf(storage, "Path");
            // The match is on the exact text: with drives "/dev/sda" and "/dev/sdb", the path
            // "/dev/sdb" gives index 1.
            const auto found = std::find(drives.begin(), drives.end(), path);
            if (found != drives.end())
                entry.driveIndex = static_cast<int>(found - drives.begin());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void appendLocalStorageObjects(const velmora::Variant& listing,
                               std::vector<velmora::Ref<velmora::ComObject>>& list) {
    const velmora::SafeArray* array = listing.arrayPointer();
    if (array == nullptr)
        return;
    for (const velmora::Variant& element : array->elements()) {
        if (element.type() != velmora::VarType::Object)
            continue;
        auto* object = static_cast<velmora::ComObject*>(element.objectPointer());
        if (object != nullptr && object->classInfo().progId == velmora::identity::kLocalStorageInfo.progId)
            list.emplace_back(object);
    }
}

std::vector<std::string> machineDrives(const std::filesystem::path& blockFolder) {
    std::vector<std::string> names;
    // With an error code the iterator reports failure instead of throwing: an unreadable folder
    // gives an empty list, and an error midway keeps the names found so far.
    std::error_code failure;
    for (std::filesystem::directory_iterator it(blockFolder, failure), end; !failure && it != end;
         it.increment(failure)) {
        std::string name = it->path().filename().string();
        if (isWholeDiskName(name))
            names.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting fixes the numbering, and doing it before the cut
    // decides which names are dropped. The order is by character, not by number: "nvme10n1" comes
    // before "nvme2n1".
    std::sort(names.begin(), names.end());
    if (names.size() > kMaxDrives)
        names.resize(kMaxDrives);
    std::vector<std::string> drives;
    drives.reserve(names.size());
    for (const std::string& name : names)
        drives.push_back("/dev/" + name);
    return drives;
}

LocalStorageSource localStorageSource(
    std::function<void(std::string_view pattern, std::vector<velmora::Ref<velmora::ComObject>>& list)> list,
    std::function<std::vector<std::string>()> drives) {
    // The returned function owns both callbacks. An empty drives callback is tolerated and leaves
    // disks without an index, but list must be callable.
    return [list = std::move(list), drives = std::move(drives)](std::string_view pattern) {
        std::vector<velmora::Ref<velmora::ComObject>> objects;
        list(pattern, objects);
        // Only a disk needs its number, and only the empty pattern lists disks.
        const std::vector<std::string> numbered =
            pattern.empty() && drives ? drives() : std::vector<std::string>{};
        return localStorageEntries(objects, numbered);
    };
}

}  // namespace monitor
