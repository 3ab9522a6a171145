// strgtool info: what a storage holds, opened only to look: recorder type, geometry, the INFO
// pairs, the recorded interval, the calendar and the sections. A ".strgx" document is opened
// in the group file's look-only mode and described member by member.

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Date.h"
#include "foundation/Formatable.h"
#include "foundation/Interval.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroupFile.h"
#include "tools/strgtool/Commands.h"

namespace strgtool {

namespace {

// Prints a description of a storage opened read-only. A plain path is opened as a disk or a
// container and described directly; a group document first lists its members and then describes
// the group's current storage. Values that can write themselves into a formatable string share one
// helper that turns them into text for printf.
template <typename T>
std::string infoText(const T& value) {
    foundation::FormatableString text;
    value.toString(text);
    return text.str();
}

// Needs an open storage and leaves it open; closing is up to the caller. The calendar and sections
// labels are printed even when nothing follows them.
void describe(storage::Storage& storage) {
    std::printf("recorder type: %s\n", infoText(storage.recorderType()).c_str());
    std::printf("page size: %u\n", storage.pageSize());
    std::printf("page count: %u\n", storage.pageCount());
    std::map<std::string, std::string> pairs;
    storage.readRecorderDescription(pairs);
    for (const auto& [key, value] : pairs) {
        std::printf("info: %s=%s\n", key.c_str(), value.c_str());
    }
    foundation::Interval interval;
    // A start equal to the default date also counts as nothing recorded, even if the call
    // succeeded.
    if (storage.recordedInterval(interval) && interval.from() != foundation::DateTime()) {
        std::printf("recorded: %s\n", infoText(interval).c_str());
    } else {
        std::printf("recorded: none\n");
    }
    std::set<foundation::Date> dates;
    storage.recordedDates(dates);
    std::printf("calendar:");
    for (const foundation::Date& date : dates) {
        std::printf(" %s", infoText(date).c_str());
    }
    std::printf("\n");
    std::vector<std::uint32_t> sections;
    // The interval limits the section search, so without a recorded start the search is skipped
    // and the list stays empty. The mask has all 32 channel bits set, so no camera is left out.
    if (interval.from() != foundation::DateTime()) {
        storage.findSections(foundation::BitMask32(0xFFFFFFFFu), interval, sections);
    }
    std::printf("sections:");
    for (std::uint32_t section : sections) {
        std::printf(" %u", section);
    }
    std::printf("\n");
}

int describeGroupFile(const std::string& path) {
    storage::StorageGroupFile file;
    if (!file.load(path)) {
        std::fprintf(stderr, "strgtool info: %s is not a storage-group document\n", path.c_str());
        return 1;
    }
    // The result is kept rather than acted on at once: the members and their states are printed
    // even when opening failed, which shows which member is at fault. The exit status still
    // becomes 1.
    const bool opened = file.openStorages(true);
    std::printf("repository: %s\n", file.repositoryId().text().c_str());
    for (const auto& [index, entry] : file.entries()) {
        std::printf("member %d: %s state %d\n", index, entry.path.c_str(), entry.state);
    }
    std::printf("total size: %llu\n", static_cast<unsigned long long>(file.totalSize()));
    if (opened && file.group().currentStorage() != nullptr) {
        describe(*file.group().currentStorage());
        // describe() showed the interval of the current member only; this one is asked of the
        // whole group.
        foundation::Interval interval;
        file.group().recordedInterval(interval);
        std::printf("group recorded: %s\n", infoText(interval).c_str());
    }
    file.closeStorages();
    file.closeDocument();
    return opened ? 0 : 1;
}

}  // namespace

int info(int argc, char** argv) {
    if (argc != 1) {
        std::fputs("usage: strgtool info PATH\n", stderr);
        return 2;
    }
    const std::string path = argv[0];
    if (path.ends_with(".strgx")) {
        return describeGroupFile(path);
    }
    std::unique_ptr<storage::Storage> storage;
    // The path itself decides the storage class, and both classes are then opened and described
    // through the same base interface.
    if (storage::DiskStorage::isStorageDrive(path)) {
        storage = std::make_unique<storage::DiskStorage>(path);
    } else {
        // No size: a container grows as it is written, so its pages may reach past its end.
        storage = std::make_unique<storage::FileStorage>();
    }
    if (!storage->open(path, storage::StorageAccess::ReadOnly, 0)) {
        std::fprintf(stderr, "strgtool info: %s does not open as a storage\n", path.c_str());
        return 1;
    }
    // Part of the normal output here, while dump sends the same note to the error stream.
    if (storage->needsRepair()) {
        std::printf("state: %s\n", needsRepairNote(path).c_str());
    }
    describe(*storage);
    storage->close(false);
    return 0;
}

// Returns a phrase without the path in front or a line end, so each caller can put it into its own
// line. The path appears inside the suggested command.
std::string needsRepairNote(const std::string& path) {
    return "needs repair; shown as the repair would keep it, nothing written (repair it with: strgtool open "
           "--mode 2 " +
           path + ")";
}

}  // namespace strgtool
