/*
 * Checks how a storage container, a disk storage or a group document is turned into a list entry,
 * and that building the entry changes no byte of the storage. Some containers are written on the
 * spot through the backup agent into a scratch folder, with times known in advance; others are
 * recorded fixtures whose expected interval is read from a key=value file beside them. The listing
 * tests follow one order: hash the files, call the localstorage function with an empty list and a
 * fresh storage object, compare the entry's fields, then hash again.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/LocalStorageInfo.h"
#include "control/OndrelBackupAgent.h"
#include "control/Velmora.h"
#include "foundation/DateTime.h"
#include "mediaframe/MediaFrame.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroupFile.h"
#include "tests/support/ShellRun.h"

namespace velmora {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer,
        // not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "localinfo-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // With the error_code overload a failed removal doesn't throw out of the destructor, which
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    std::string file(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

using support::testing::sha256Of;

// Second 5 gives 10:00:05 on the fixed day. Frames and expected interval ends are both built from
// it, so they can't drift apart.
foundation::DateTime at(int second) {
    return foundation::DateTime(2026, 12, 14, 10, 0, 0).plusSeconds(second);
}

// A storage-format backup holding video of camera 1 from second 0 to second 10.
std::string makeBackup(const ScratchFolder& folder, const std::string& name) {
    const std::string path = folder.file(name);
    OndrelBackupAgent agent;
    network::RemoteSystemInfo info;
    info.cameraCount = 4;
    agent.setSystemInfo(info);
    // EXPECT, not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function returning a string.
    EXPECT_TRUE(agent.open(path));
    std::vector<std::uint8_t> payload(800, 0x42);
    for (const int second : {0, 5, 10}) {
        codec::MediaFrame frame;
        frame.setKind(codec::MediaFrame::kVideo);
        frame.setFrameType(0);
        frame.setChannelMask(foundation::BitMask32(1));
        frame.setDataSize(static_cast<std::uint32_t>(payload.size()));
        frame.setDateTime(at(second));
        frame.setTimescale(1000000);
        // Counted in units of the timescale: second 5 becomes 5 * 1000000 = 5000000.
        frame.setTimestamp(static_cast<std::uint64_t>(second) * 1000000);
        frame.setWidth(352);
        frame.setHeight(240);
        frame.setData(payload.data());
        EXPECT_TRUE(agent.write(frame));
    }
    EXPECT_TRUE(agent.finish());
    return path;
}

// Pins the result as what follows the last dot: a.b.strgx gives strgx and a trailing dot gives
// nothing. Without a dot the first character is dropped, so noext gives oext, and an empty path
// stays empty.
TEST(LocalStorageInfo, FileExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/a.strg", "strg"}, {"a.b.strgx", "strgx"},
        {".strg", "strg"},         {"x.", ""},
        {"noext", "oext"},         {"", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(localstorage::fileExtension(path), extension) << path;
}

TEST(LocalStorageInfo, AContainerGivesOneEntryAndStaysUnchanged) {
    ScratchFolder folder;
    const std::string path = makeBackup(folder, "b.strg");
    const std::string before = sha256Of(path);
    // An empty hash would equal another empty one and make the final comparison pass without
    // having read the file.
    ASSERT_FALSE(before.empty());

    std::string description;
    {
        // A separate storage object reads the expected description and is closed before the
        // listing is called on the same file.
        storage::FileStorage look;
        ASSERT_TRUE(look.open(path, storage::StorageAccess::ReadOnly, 0));
        description = look.superBlock().description();
        look.close(false);
    }

    std::vector<Ref<ComLocalStorageInfo>> list;
    storage::FileStorage storage;
    EXPECT_TRUE(
        localstorage::addFileStorageInfo(list, storage, 1234567, path, "Backup", vlmLocalStorageTypeFile));
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = *list.front();
    EXPECT_EQ(entry.Type(), vlmLocalStorageTypeFile);
    EXPECT_EQ(entry.Path(), path);
    EXPECT_EQ(entry.Name(), "Backup");
    // Not the file's real size: the entry must repeat the size the caller passed, not measure the
    // file.
    EXPECT_EQ(entry.Size(), 1234567);
    EXPECT_EQ(entry.Description(), description);
    EXPECT_EQ(entry.From(), *toOleDate(at(0)));
    // Only a lower bound: the last frame starts at second 10, and the check lets the recorded end
    // lie past it.
    EXPECT_GE(entry.To(), *toOleDate(at(10)));
    EXPECT_EQ(sha256Of(path), before);
}

TEST(LocalStorageInfo, ANonStorageFileAndADamagedContainerAddNothing) {
    ScratchFolder folder;
    const std::string text = folder.file("notes.strg");
    {
        std::ofstream out(text, std::ios::binary);
        out << std::string(70000, 'x');
    }
    const std::string damaged = makeBackup(folder, "damaged.strg");
    {
        // The superblock's first page overwritten.
        std::fstream io(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Opened for both in and out, the file isn't truncated: just the first 4096 bytes change
        // and the rest of the container stays as written.
        const std::string zeros(4096, '\0');
        io.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // Covers three ways to fail: a file that was never a storage, one with a broken start, and one
    // that doesn't exist. Each must give false and leave the list empty instead of adding a
    // partial entry.
    for (const auto& path : {text, damaged, folder.file("missing.strg")}) {
        const std::string before = sha256Of(path);
        std::vector<Ref<ComLocalStorageInfo>> list;
        storage::FileStorage storage;
        EXPECT_FALSE(localstorage::addFileStorageInfo(list, storage, 1, path, "x", vlmLocalStorageTypeFile))
            << path;
        EXPECT_TRUE(list.empty()) << path;
        EXPECT_EQ(sha256Of(path), before) << path;
    }
}

// The fixture storages strgtool recorded (build/fixtures/), read in place.
std::string fixture(const std::string& file) {
    return std::string(TORVO_FIXTURES_DIR) + "/" + file;
}

// The key=value lines of a variant's sidecar.
std::map<std::string, std::string> sidecar(const std::string& variant) {
    std::map<std::string, std::string> values;
    // A missing file leaves the stream failed, getline ends at once and the map stays empty.
    // Callers therefore check for their keys before using at(), which throws on an absent one.
    std::ifstream in(fixture(variant + ".info"));
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so a=b=c gives key a and value b=c. Lines without one
        // are skipped, and a repeated key keeps its last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// "YYYY-MM-DD hh:mm:ss" as the sidecar writes it.
OleDate oleDateOf(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second), 6)
        << text;
    return toOleDate(foundation::DateTime(year, month, day, hour, minute, second)).value_or(-1.0);
}

TEST(LocalStorageInfo, TheRecordedBackupFixtureGivesItsIntervalAndSize) {
    const std::string path = fixture("strg-backup.strg");
    const auto recorded = sidecar("strg-backup");
    ASSERT_TRUE(recorded.contains("first") && recorded.contains("last")) << "no sidecar beside " << path;
    const std::string before = sha256Of(path);
    ASSERT_FALSE(before.empty());
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));

    std::vector<Ref<ComLocalStorageInfo>> list;
    storage::FileStorage storage;
    EXPECT_TRUE(
        localstorage::addFileStorageInfo(list, storage, size, path, "strg-backup", vlmLocalStorageTypeFile));
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = *list.front();
    EXPECT_EQ(entry.Type(), vlmLocalStorageTypeFile);
    EXPECT_EQ(entry.Path(), path);
    EXPECT_EQ(entry.Name(), "strg-backup");
    EXPECT_EQ(entry.Size(), size);
    // strgtool's backups, like the control's, carry the recorder's counts but no description.
    EXPECT_TRUE(entry.Description().empty()) << entry.Description();
    EXPECT_EQ(entry.From(), oleDateOf(recorded.at("first")));
    EXPECT_EQ(entry.To(), oleDateOf(recorded.at("last")));
    EXPECT_EQ(sha256Of(path), before);
}

// A storage cut off by a crash is listed as its repair would keep it, with the note that it
// needs the repair in its description, and the listing writes nothing to it.
TEST(LocalStorageInfo, ACrashedStorageIsListedAsNeedingRepairAndStaysUnchanged) {
    for (const bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "container");
        ScratchFolder folder;
        const std::string path = folder.file(disk ? "crash.img" : "crash.strg");
        // Works on a copy, so the shared fixture keeps its crashed state even if the listing were
        // to write.
        std::filesystem::copy_file(fixture(disk ? "strg-crash.img" : "strg-crash-container.strg"), path);
        const std::string before = sha256Of(path);
        std::vector<Ref<ComLocalStorageInfo>> list;
        std::unique_ptr<storage::Storage> storage;
        if (disk) {
            storage = std::make_unique<storage::DiskStorage>(path);
        } else {
            storage = std::make_unique<storage::FileStorage>();
        }
        EXPECT_TRUE(localstorage::addFileStorageInfo(
            list, *storage, 1, path, "crash", disk ? vlmLocalStorageTypeDisk : vlmLocalStorageTypeFile));
        ASSERT_EQ(list.size(), 1u);
        const std::string description = list.front()->Description();
        // The note has to come last; other description text may stand before it.
        EXPECT_TRUE(description.ends_with(localstorage::kNeedsRepairNote)) << description;
        EXPECT_LT(list.front()->From(), list.front()->To());
        EXPECT_EQ(sha256Of(path), before);
    }
}

TEST(LocalStorageInfo, TheRecordedGroupFixtureGivesItsIntervalAndTotalSize) {
    const std::string document = fixture("strg-group.strgx");
    const auto recorded = sidecar("strg-group");
    ASSERT_TRUE(recorded.contains("first") && recorded.contains("last")) << "no sidecar beside " << document;
    std::vector<std::string> members;
    std::int64_t total = 0;
    for (const char* member : {"strg-group-1.strg", "strg-group-2.strg", "strg-group-3.strg"}) {
        members.push_back(fixture(member));
        // The expected size is the sum of the three members; the document's own size isn't part of
        // it.
        total += static_cast<std::int64_t>(std::filesystem::file_size(members.back()));
    }
    std::vector<std::string> before;
    for (const auto& path : members)
        before.push_back(sha256Of(path));

    std::vector<Ref<ComLocalStorageInfo>> list;
    storage::StorageGroupFile group;
    EXPECT_TRUE(localstorage::addStorageGroupInfo(document, group, "strg-group", list));
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = *list.front();
    EXPECT_EQ(entry.Type(), vlmLocalStorageTypeFile);
    // The entry points to the group document, not to one of its members, although its size is
    // theirs.
    EXPECT_EQ(entry.Path(), document);
    EXPECT_EQ(entry.Name(), "strg-group");
    EXPECT_TRUE(entry.Description().empty());
    EXPECT_EQ(entry.Size(), total);
    EXPECT_EQ(entry.From(), oleDateOf(recorded.at("first")));
    EXPECT_EQ(entry.To(), oleDateOf(recorded.at("last")));
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(sha256Of(members[i]), before[i]) << members[i];
}

TEST(LocalStorageInfo, AGroupGivesOneEntryOfItsMembers) {
    ScratchFolder folder;
    const std::string member = makeBackup(folder, "member.strg");
    std::string repository;
    {
        storage::FileStorage look;
        ASSERT_TRUE(look.open(member, storage::StorageAccess::ReadOnly, 0));
        repository = look.repositoryId().text();
        look.close(false);
    }
    const std::string document = folder.file("group.strgx");
    {
        std::ofstream out(document, std::ios::binary);
        // The member is listed by bare file name; it lies in the same folder as the document. Its
        // repository ID also serves as the last storage ID.
        out << "{\n  \"Magic\": \"StorageGroupFile\",\n  \"Version\": \"1.0\",\n  \"RepositoryID\": \""
            << repository << "\",\n  \"LastStorageID\": \"" << repository
            << "\",\n  \"LastRecordingSectionID\": 1,\n  \"StorageFiles\": [\"member.strg\"]\n}\n";
    }
    const std::string before = sha256Of(member);
    std::vector<Ref<ComLocalStorageInfo>> list;
    storage::StorageGroupFile group;
    EXPECT_TRUE(localstorage::addStorageGroupInfo(document, group, "Group", list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->Type(), vlmLocalStorageTypeFile);
    EXPECT_EQ(list.front()->Name(), "Group");
    EXPECT_TRUE(list.front()->Description().empty());
    EXPECT_EQ(list.front()->Size(), static_cast<std::int64_t>(std::filesystem::file_size(member)));
    EXPECT_EQ(list.front()->From(), *toOleDate(at(0)));
    EXPECT_EQ(sha256Of(member), before);

    std::vector<Ref<ComLocalStorageInfo>> none;
    storage::StorageGroupFile another;
    // A document that isn't there gives false and no entry. The list and group are new, so nothing
    // from the first call can hide a wrong result.
    EXPECT_FALSE(localstorage::addStorageGroupInfo(folder.file("absent.strgx"), another, "Gone", none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace velmora
