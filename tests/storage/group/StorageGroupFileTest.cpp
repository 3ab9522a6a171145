// Storage-group documents over real containers: entry states, relative paths, members that
// are no regular files, read-only members in both modes, and a looking open that writes
// nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "storage/StorageGroupFile.h"
#include "tests/storage/CoreSupport.h"
#include "tests/storage/GroupSupport.h"
#include "tools/strgio/PinnedEnvironment.h"

namespace storage::testing {
namespace {

// Reads the file raw and whole, so comparing two snapshots shows a change to a single byte. A file
// that cannot be opened gives an empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StorageGroupFileTest : public ::testing::Test {
protected:
    // A closed container of this repository (or another) with a few recorded frames.
    std::string makeContainer(const std::string& name, const foundation::UniqueID& repository) {
        // The frames are recorded and the container closed before its path is handed out, so a
        // later load meets a finished file. The checks here are EXPECT because gtest's ASSERT
        // macros need a function returning void.
        const std::string path = _dir.file(name);
        auto storage = formatContainer(path, repository);
        FrameSource source(foundation::DateTime(2026, 12, 2, 9, 0, 0));
        record(*storage, source, 4);
        EXPECT_TRUE(storage->close(true));
        return path;
    }
    // Writes the group document by hand, with the fixture's repository id as the one members must
    // match. The file names go in unescaped, so they must contain no quotes or backslashes. Calls
    // without a name overwrite the same g.strgx.
    std::string document(const std::vector<std::string>& files, const std::string& name = "g.strgx") {
        std::string text = "{\"Magic\":\"StorageGroupFile\",\"Version\":\"1\",\"RepositoryID\":\"" +
                           _repository.text() +
                           "\",\"LastStorageID\":\"\",\"LastRecordingSectionID\":\"3\",\"StorageFiles\":[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The first name gets no comma: a and b become "a","b".
            text += (i == 0 ? "\"" : ",\"") + files[i] + "\"";
        }
        text += "]}";
        const std::string path = _dir.file(name);
        std::ofstream(path) << text;
        return path;
    }

    strgio::PinnedEnvironment _environment;
    // Holds a reference to _environment, so it must be declared after it; members are destroyed in
    // reverse order.
    ScopedStorageEnvironment _scope{_environment};
    TempDir _dir;
    foundation::UniqueID _repository;
};

TEST_F(StorageGroupFileTest, EntriesTakeTheirStatesAndTheGoodOnesFormTheGroup) {
    const std::string good = makeContainer("good.strg", _repository);
    makeContainer("foreign.strg", foundation::UniqueID());
    // Plain bytes with no container structure are expected to count as foreign, just like a
    // container of another repository.
    std::ofstream(_dir.file("junk.strg")) << std::string(8192, 'j');
    // A plain blocking open of a FIFO for reading waits for a writer, so an open without a check
    // on the file type could hang here.
    ASSERT_EQ(::mkfifo(_dir.file("fifo.strg").c_str(), 0600), 0);
    ::mkdir(_dir.file("folder.strg").c_str(), 0700);

    StorageGroupFile file;
    // The states are compared in this order, so a new name needs its state at the same place in
    // the expected list.
    ASSERT_TRUE(file.load(document({"good.strg", "missing.strg", "foreign.strg", "junk.strg", "fifo.strg",
                                    "folder.strg", "/dev/null", "no/such"})));
    ASSERT_TRUE(file.openStorages());
    std::vector<std::int32_t> states;
    for (const auto& [index, entry] : file.entries()) {
        states.push_back(entry.state);
    }
    EXPECT_EQ(states, (std::vector<std::int32_t>{StorageGroupFile::kOpened, StorageGroupFile::kMissing,
                                                 StorageGroupFile::kForeign, StorageGroupFile::kForeign,
                                                 StorageGroupFile::kOpenFailed, StorageGroupFile::kOpenFailed,
                                                 StorageGroupFile::kOpenFailed, StorageGroupFile::kMissing}));
    EXPECT_EQ(file.group().storageCount(), 1u);
    // One member of eight opened, so the total is the size of good.strg alone; the foreign
    // container and the 8192 junk bytes are left out.
    EXPECT_EQ(file.totalSize(), bytesOf(good).size());
    const auto& entry = file.entries().begin()->second;
    EXPECT_NE(entry.recordedInterval.from(), foundation::DateTime());
    EXPECT_EQ(file.group().currentStorage()->path(), good);
    file.closeStorages();
    file.closeDocument();
    EXPECT_FALSE(file.document().isOpen());
}

TEST_F(StorageGroupFileTest, NoOpenedMemberMeansNoGroupAndIndicesKeepCounting) {
    makeContainer("foreign.strg", foundation::UniqueID());
    StorageGroupFile file;
    ASSERT_TRUE(file.load(document({"missing.strg", "foreign.strg"})));
    EXPECT_FALSE(file.openStorages());
    EXPECT_FALSE(file.hasOpenedStorage());
    ASSERT_TRUE(file.load(document({"missing.strg"})));
    EXPECT_FALSE(file.openStorages());
    // The first document used indices 0 and 1, so the only entry of the second gets 2: a new load
    // on the same object does not restart the count.
    EXPECT_EQ(file.entries().begin()->first, 2);
}

TEST_F(StorageGroupFileTest, RelativePathsResolveAgainstTheDocumentsFolder) {
    makeContainer("member.strg", _repository);
    const std::string doc = document({"member.strg"});
    const std::string before = std::filesystem::current_path().string();
    // From the root folder, a path resolved against the working directory would miss member.strg.
    std::filesystem::current_path("/");
    StorageGroupFile file;
    const bool loaded = file.load(doc);
    const bool opened = loaded && file.openStorages();
    // The folder is restored before the first ASSERT, which would leave the test early and keep
    // the whole process in the root folder for later tests.
    std::filesystem::current_path(before);
    ASSERT_TRUE(opened);
    EXPECT_EQ(file.resolve("member.strg"), _dir.file("member.strg"));
    EXPECT_EQ(file.resolve("/abs/x.strg"), "/abs/x.strg");
}

TEST_F(StorageGroupFileTest, ReadOnlyMembersAreRefusedForPlaybackAndListedWhenLooking) {
    const std::string path = makeContainer("ro.strg", _repository);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = bytesOf(path);
    {
        // The scope ends this object before the second one opens the same container.
        StorageGroupFile file;
        ASSERT_TRUE(file.load(document({"ro.strg"})));
        EXPECT_FALSE(file.openStorages());
        EXPECT_EQ(file.entries().begin()->second.state, StorageGroupFile::kOpenFailed);
    }
    {
        StorageGroupFile file;
        ASSERT_TRUE(file.load(document({"ro.strg"})));
        // The same file that was refused above opens in looking mode, and its recorded interval
        // can be read.
        ASSERT_TRUE(file.openStorages(true));
        foundation::Interval interval;
        file.group().recordedInterval(interval);
        EXPECT_NE(interval.from(), foundation::DateTime());
        EXPECT_NE(interval.to(), foundation::DateTime());
        file.closeStorages();
    }
    EXPECT_EQ(bytesOf(path), before);
}

TEST_F(StorageGroupFileTest, LookingWritesNothingToWritableMembers) {
    const std::string path = makeContainer("rw.strg", _repository);
    const std::string before = bytesOf(path);
    StorageGroupFile file;
    ASSERT_TRUE(file.load(document({"rw.strg"})));
    ASSERT_TRUE(file.openStorages(true));
    EXPECT_EQ(file.entries().begin()->second.state, StorageGroupFile::kOpened);
    // The file's permissions allow writing, so the read-only state comes from the looking mode.
    EXPECT_TRUE(file.group().currentStorage()->isReadOnly());
    file.closeStorages();
    // Compared after closing, so that anything written by the close would show as well.
    EXPECT_EQ(bytesOf(path), before);
}

}  // namespace
}  // namespace storage::testing
