/*
 * Checks File against the real file system, with the system's own tools and calls as the second
 * opinion: stat, sha256sum, df, blockdev, head, tail and fcntl. Each test works in a TempFolder
 * that is removed at its end. thrownCode() turns a thrown SystemException into its errno, so that
 * tables of cases can list the expected error beside the call. Tests that need a block device,
 * fallocate or a size-limited tmpfs look for it first and skip with a reason when it is missing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/File.h"

namespace foundation {
namespace {

// A fresh folder made by mkdtemp, removed with everything in it at the end.
class TempFolder {
public:
    // mkdtemp() replaces the six X characters in place, so it needs the string's own writable
    // buffer, which then holds the final path.
    explicit TempFolder(const std::string& base = defaultBase()) {
        std::string pattern = base + "/torvo-file-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw SystemException(errno);
        }
        _path = pattern;
    }
    ~TempFolder() {
        // Errors are swallowed because an exception must not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still used
    // it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "/" + name; }

private:
    static std::string defaultBase() {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR may be set but empty, and then the folder would be made directly under the root.
        return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }

    std::string _path;
};

// Runs a shell command on paths of our own temporary folders and answers its output.
std::string run(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::string output;
    char chunk[256];
    std::size_t got;
    // Reading goes on until the pipe ends, so output longer than the chunk arrives whole and the
    // command can finish before pclose().
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    ::pclose(pipe);
    // Tools end their output with a newline. Without it "38\n" becomes "38" and can be compared
    // directly.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// Quotes a path for the shell, so that spaces do no harm. The path itself must not contain a
// single quote.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string statSize(const std::string& path) {
    return run("stat -c %s " + quoted(path));
}

// The file goes in through standard input, so the output ends in "  -" instead of a path, and
// digests of different files can be compared.
std::string sha256(const std::string& path) {
    return run("sha256sum < " + quoted(path));
}

// The mode is set after the bytes are written, so a read-only file can still be filled, and the
// umask has no say in the result.
void writeBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the mode changes.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The errno a call threw with, or nothing when it did not throw.
std::optional<int> thrownCode(const std::function<void()>& call) {
    try {
        // Only SystemException is turned into a code. Any other exception passes through and fails
        // the test that made the call.
        call();
    } catch (const SystemException& thrown) {
        EXPECT_STREQ(thrown.getName(), "SystemException");
        return thrown.getCode();
    }
    return std::nullopt;
}

// Whether fallocate reserves space in folder; a reason when it cannot.
std::optional<std::string> fallocateUnsupportedIn(const std::string& folder) {
    const std::string probe = folder + "/fallocate-probe";
    const int handle = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0) {
        return "cannot make a probe file: " + std::string(std::strerror(errno));
    }
    // fallocate() is called directly because it fails where the file system cannot reserve space,
    // while posix_fallocate() may fall back to writing.
    const int result = ::fallocate(handle, 0, 0, 4096);
    // Saved at once, because the close and unlink below may overwrite errno.
    const int error = errno;
    ::close(handle);
    ::unlink(probe.c_str());
    if (result != 0) {
        return "fallocate is unsupported here: " + std::string(std::strerror(error));
    }
    return std::nullopt;
}

// ---- queries on kinds of paths

// Kinds of paths, made afresh in an empty folder for every row.
enum class PathKind { kData, kEmpty, kReadOnly, kFolder, kMissing, kInMissingFolder, kUnderAFile };

// Makes what the kind needs and answers the path to test. For the missing kinds nothing is
// created, and for kUnderAFile a plain file stands where a folder should be, which gives ENOTDIR.
std::string prepare(const TempFolder& folder, PathKind kind) {
    switch (kind) {
        case PathKind::kData:
            writeBytes(folder / "data", "0123456789");
            return folder / "data";
        case PathKind::kEmpty:
            writeBytes(folder / "empty", "");
            return folder / "empty";
        case PathKind::kReadOnly:
            writeBytes(folder / "readonly", "abc", 0444);
            return folder / "readonly";
        case PathKind::kFolder:
            ::mkdir((folder / "folder").c_str(), 0755);
            return folder / "folder";
        case PathKind::kMissing:
            return folder / "missing";
        case PathKind::kInMissingFolder:
            return folder / "nofolder/missing";
        case PathKind::kUnderAFile:
            writeBytes(folder / "plain", "x");
            return folder / "plain/inside";
    }
    return {};
}

const char* nameOf(PathKind kind) {
    // The names are in the order of the enumerators, whose value is the index. A new kind needs
    // its name at the same place.
    static constexpr std::array kNames = {
        "data", "empty", "read-only", "folder", "missing", "in a missing folder", "under a file"};
    return kNames[static_cast<std::size_t>(kind)];
}

struct QueryCase {
    const char* operation;
    PathKind kind;
    std::int64_t value;  // the answer when it does not throw
    int error;           // the errno it throws with; 0: it answers
};

// Each operation answers a number: a size, 0/1 for a truth, 1/-1 for a handle opened or not.
std::int64_t perform(const std::string& operation, const std::string& path) {
    if (operation == "exists") {
        return File::exists(path.c_str()) ? 1 : 0;
    }
    if (operation == "size") {
        return static_cast<std::int64_t>(File::size(path.c_str()));
    }
    if (operation == "isReadOnly") {
        return File::isReadOnly(path.c_str()) ? 1 : 0;
    }
    if (operation == "openHandle read" || operation == "openHandle create new") {
        const int mode = operation == "openHandle read" ? File::kRead : File::kCreateNew | File::kWrite;
        const File::Handle handle = File::openHandle(path.c_str(), mode);
        // This also runs for an invalid handle, whose closing has to count as a success.
        EXPECT_TRUE(File::closeHandle(handle));
        return handle == File::kInvalidHandle ? -1 : 1;
    }
    if (operation == "create 4096") {
        File::create(path.c_str(), 4096);
        // The size is read back from the path, so the answer is what the file system holds after
        // create().
        return static_cast<std::int64_t>(File::size(path.c_str()));
    }
    if (operation == "create 0") {
        File::create(path.c_str(), 0);
        return static_cast<std::int64_t>(File::size(path.c_str()));
    }
    if (operation == "truncate 4") {
        // Opened without kCreateNew, so a missing file makes the constructor throw before
        // truncate() is reached.
        File file(path.c_str(), File::kRead | File::kWrite);
        file.truncate(4);
        return static_cast<std::int64_t>(File::size(path.c_str()));
    }
    if (operation == "truncate 4 read-only") {
        File file(path.c_str(), File::kRead);
        file.truncate(4);
        return static_cast<std::int64_t>(File::size(path.c_str()));
    }
    // A misspelt operation has to fail here, because the 0 returned below could match a row that
    // expects 0.
    ADD_FAILURE() << "unknown operation " << operation;
    return 0;
}

TEST(FileQueries, AnswerOrThrowByKindOfPath) {
    using enum PathKind;
    // exists() answers 0 for a missing file in a folder that is there, but throws when the folder
    // is missing or is a file. openHandle() never throws in these rows and answers an invalid
    // handle. Truncating to 4 cuts the ten bytes of "data" and lengthens the empty file. With a
    // handle opened only for reading the system refuses it with EINVAL.
    const QueryCase cases[] = {
        {"exists", kData, 1, 0},
        {"exists", kEmpty, 1, 0},
        {"exists", kReadOnly, 1, 0},
        {"exists", kFolder, 1, 0},
        {"exists", kMissing, 0, 0},
        {"exists", kInMissingFolder, 0, ENOENT},
        {"exists", kUnderAFile, 0, ENOTDIR},
        {"size", kData, 10, 0},
        {"size", kEmpty, 0, 0},
        {"size", kReadOnly, 3, 0},
        {"size", kMissing, 0, ENOENT},
        {"size", kInMissingFolder, 0, ENOENT},
        {"size", kUnderAFile, 0, ENOTDIR},
        {"isReadOnly", kData, 0, 0},
        {"isReadOnly", kEmpty, 0, 0},
        {"isReadOnly", kReadOnly, 1, 0},
        {"isReadOnly", kMissing, 0, ENOENT},
        {"isReadOnly", kUnderAFile, 0, ENOTDIR},
        {"openHandle read", kData, 1, 0},
        {"openHandle read", kMissing, -1, 0},
        {"openHandle read", kInMissingFolder, -1, 0},
        {"openHandle create new", kData, -1, 0},
        {"openHandle create new", kMissing, 1, 0},
        {"create 4096", kMissing, 4096, 0},
        {"create 0", kMissing, 0, 0},
        {"create 4096", kData, 0, EEXIST},
        {"create 4096", kFolder, 0, EEXIST},
        {"create 4096", kInMissingFolder, 0, ENOENT},
        {"truncate 4", kData, 4, 0},
        {"truncate 4", kEmpty, 4, 0},
        {"truncate 4", kMissing, 0, ENOENT},
        {"truncate 4 read-only", kData, 0, EINVAL},
    };
    for (const QueryCase& row : cases) {
        SCOPED_TRACE(std::string(row.operation) + " on a path " + nameOf(row.kind));
        // A new folder for every row, because some operations create, cut or lengthen the file
        // they are given.
        TempFolder folder;
        const std::string path = prepare(folder, row.kind);
        std::int64_t answer = 0;
        const std::optional<int> error = thrownCode([&] { answer = perform(row.operation, path); });
        if (row.error != 0) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(*error, row.error) << std::strerror(*error);
        } else {
            // The message is built only when the assertion fails, which is when the error holds a
            // value to read.
            ASSERT_FALSE(error.has_value()) << std::strerror(*error);
            EXPECT_EQ(answer, row.value);
        }
    }
}

TEST(FileQueries, ExistsForAFileAnotherProcessHoldsLockedOpen) {
    TempFolder folder;
    const std::string path = folder / "held";
    writeBytes(path, "held by another process");
    // Two pipes put the processes in step: the child says through "ready" that it holds the lock,
    // then waits on "release" until the parent has finished checking.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit(), so it runs no destructors. Otherwise its copy of the TempFolder
    // would delete the folder under the parent.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);  // else the read below never sees the end of the pipe
        const int handle = ::open(path.c_str(), O_RDWR);
        // The byte tells the parent whether both the open and the lock worked.
        const char status = handle >= 0 && ::flock(handle, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &status, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char status = 0;
    // This read blocks until the child has reported, so the checks below run while the lock is
    // held.
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    EXPECT_EQ(status, 'y');

    EXPECT_TRUE(File::exists(path.c_str()));
    // flock() locks are advisory, so they stop neither the open nor the size. The text written
    // above has 23 bytes.
    File file(path.c_str(), File::kRead | File::kWrite);
    EXPECT_EQ(file.size(), 23u);

    ::close(release[1]);
    ::close(ready[0]);
    // Closing the release pipe ended the child's read, so this wait returns.
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    EXPECT_TRUE(WIFEXITED(childStatus));
}

TEST(FileQueries, IsPhysicalDriveByPrefixOrBlockDevice) {
    TempFolder folder;
    writeBytes(folder / "plain", "x");
    struct Case {
        const char* path;
        bool expected;
    };
    // The prefix alone decides for such names: its case matters, it must stand at the very start,
    // and the drive number may be missing. Other paths count only when they lead to a block
    // device.
    const Case cases[] = {
        {"\\\\.\\PHYSICALDRIVE0", true},
        {"\\\\.\\PHYSICALDRIVE15", true},
        {"\\\\.\\PHYSICALDRIVE", true},
        {"\\\\.\\physicaldrive0", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"\\\\.\\PHYSICALDRIV", false},
        {"PHYSICALDRIVE0", false},
        {"", false},
        {"/dev/null", false},  // a character device, not a disk
        {"/no/such/path", false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(File::isPhysicalDrive(row.path), row.expected) << row.path;
    }
    EXPECT_FALSE(File::isPhysicalDrive(nullptr));
    EXPECT_FALSE(File::isPhysicalDrive((folder / "plain").c_str()));
    EXPECT_FALSE(File::isPhysicalDrive(folder.path().c_str()));
}

std::optional<std::string> firstBlockDevice() {
    std::error_code ignored;
    // With the error code a missing or unreadable /dev gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
        struct stat status {};
        // Entries that cannot be examined are passed over. stat() follows links, so a link to a
        // block device counts too.
        if (::stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            return entry.path().string();
        }
    }
    return std::nullopt;
}

TEST(FileQueries, BlockDevicesAreDrivesSizedByTheDevice) {
    const std::optional<std::string> device = firstBlockDevice();
    if (!device) {
        GTEST_SKIP() << "no block device in /dev";
    }
    EXPECT_TRUE(File::isPhysicalDrive(device->c_str())) << *device;
    const File::Handle handle = File::openHandle(device->c_str(), File::kRead);
    // Opening a disk normally takes special rights, so a refusal skips the test and does not fail
    // it.
    if (handle == File::kInvalidHandle) {
        GTEST_SKIP() << *device << " cannot be opened for reading: " << std::strerror(errno);
    }
    // Error output is dropped, so a missing or refused blockdev leaves an empty answer, which the
    // next check turns into a skip.
    const std::string expected = run("blockdev --getsize64 " + quoted(*device) + " 2>/dev/null");
    if (expected.empty()) {
        // The skip returns from the test, so the handle has to be closed first.
        File::closeHandle(handle);
        GTEST_SKIP() << "blockdev cannot read the size of " << *device;
    }
    // stat() gives no length for a block device, so both ways of asking must get the size from the
    // device itself.
    EXPECT_EQ(std::to_string(File::size(handle)), expected);
    EXPECT_EQ(std::to_string(File::size(device->c_str())), expected);
    EXPECT_TRUE(File::closeHandle(handle));
}

TEST(FileQueries, FreeSizeIsTheSpaceFreeToUsers) {
    TempFolder folder;
    // df reads the same statvfs fields; other work on the machine moves them between the two
    // reads, so they agree within a margin.
    const std::string df = run("df --output=avail -B1 " + quoted(folder.path()) + " | tail -n 1");
    ASSERT_FALSE(df.empty());
    const double expected = std::stod(df);
    const double answered = static_cast<double>(File::freeSize(folder.path().c_str()));
    // The margin is 512 MiB, or 536870912 bytes.
    EXPECT_NEAR(answered, expected, 512.0 * 1024 * 1024);
    EXPECT_EQ(thrownCode([&] { File::freeSize((folder / "missing").c_str()); }), ENOENT);
}

// ---- creation

TEST(FileCreate, OnAnExistingPathThrowsAndLeavesItsBytes) {
    TempFolder folder;
    const std::string path = folder / "precious";
    writeBytes(path, "bytes of a recording that must survive");
    const std::string before = sha256(path);
    ASSERT_EQ(before.size(), 64u + 3u);  // digest and "  -"

    // Tried with a size and with 0, because refusing an existing path must not depend on there
    // being anything to reserve.
    EXPECT_EQ(thrownCode([&] { File::create(path.c_str(), 1 << 20); }), EEXIST);
    EXPECT_EQ(thrownCode([&] { File::create(path.c_str(), 0); }), EEXIST);

    // The digest shows that the bytes are the same, where an equal length could hide overwritten
    // ones.
    EXPECT_EQ(sha256(path), before);
    EXPECT_EQ(statSize(path), "38");
}

TEST(FileCreate, ReservesTheWholeSizeUpFront) {
    TempFolder folder;
    if (const auto reason = fallocateUnsupportedIn(folder.path())) {
        GTEST_SKIP() << *reason;
    }
    const std::string path = folder / "reserved";
    // 3 << 20 is 3145728 bytes, the length that stat must show.
    File::create(path.c_str(), 3 << 20);
    EXPECT_EQ(statSize(path), "3145728");
    // Allocated 512-byte blocks: a file only given its length would have none.
    const std::string blocks = run("stat -c %b " + quoted(path));
    // That takes at least 6144 blocks of 512 bytes. File systems may allocate more, hence "at
    // least".
    EXPECT_GE(std::stoll(blocks) * 512, 3 << 20);
    File file(path.c_str(), File::kRead);
    // Filled with 'x' first, so the zeros compared below can only have come from the read.
    std::vector<char> bytes(4096, 'x');
    EXPECT_EQ(file.read(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(bytes, std::vector<char>(4096, '\0'));
}

TEST(FileCreate, BeyondTheFreeSpaceThrowsENOSPCAndLeavesNoFile) {
    // tmpfs refuses a reservation larger than the whole volume before it allocates anything,
    // so the case costs nothing; a disk would be filled block by block before failing.
    struct statfs volume {};
    // A tmpfs mounted without a size limit reports 0 blocks, and then no size would be too large
    // for it.
    if (::statfs("/dev/shm", &volume) != 0 || volume.f_type != TMPFS_MAGIC || volume.f_blocks == 0) {
        GTEST_SKIP() << "needs /dev/shm on a size-limited tmpfs to fail a reservation cheaply";
    }
    TempFolder folder("/dev/shm");
    if (const auto reason = fallocateUnsupportedIn(folder.path())) {
        GTEST_SKIP() << *reason;
    }
    // The size is the whole volume and 1 MiB more, so it cannot fit however much is free. With
    // 16384 blocks of 4096 bytes the volume holds 67108864, and the request is 68157440.
    const std::uint64_t whole = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_bsize;
    const std::uint64_t size = whole + (1u << 20);
    ASSERT_GT(size, File::freeSize(folder.path().c_str()));
    const std::string path = folder / "too-large";

    EXPECT_EQ(thrownCode([&] { File::create(path.c_str(), size); }), ENOSPC);
    // The file already exists when the reservation fails, so create() has to remove it again.
    EXPECT_FALSE(File::exists(path.c_str()));
    // The folder must be quite empty, so a leftover under any other name would be noticed too.
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

// ---- an open file

TEST(FileIo, ReadsAndWritesAtTheKeptPosition) {
    TempFolder folder;
    const std::string path = folder / "io";
    File file(path.c_str(), File::kCreateNew | File::kRead | File::kWrite);
    EXPECT_EQ(file.write("hello world", 11), 11u);
    EXPECT_EQ(file.tell(), 11u);

    file.seek(6);
    // The zeroed buffer ends the text after the five bytes read, as read() adds no terminator.
    char word[8] = {};
    EXPECT_EQ(file.read(word, 5), 5u);
    EXPECT_STREQ(word, "world");
    EXPECT_EQ(file.tell(), 11u);

    // At the end a read answers what is left, then nothing.
    file.seek(9);
    char tail[8] = {};
    // Only bytes 9 and 10 of the eleven are left, so a short count is an answer here and not an
    // error.
    EXPECT_EQ(file.read(tail, sizeof tail), 2u);
    EXPECT_STREQ(tail, "ld");
    EXPECT_EQ(file.read(tail, sizeof tail), 0u);

    // Writing past the end leaves a hole of zeros.
    file.seek(16);
    file.write("!", 1);
    // One byte written at position 16 makes 17, with five zeros in positions 11 to 15.
    EXPECT_EQ(file.size(), 17u);
    file.flush();
    // The explicit length is needed, because the zeros would otherwise end the literal after
    // "hello world".
    EXPECT_EQ(readBytes(path), std::string("hello world\0\0\0\0\0!", 17));

    // truncate() ends the file at the position.
    file.seek(5);
    file.truncate();
    EXPECT_EQ(statSize(path), "5");
    EXPECT_EQ(readBytes(path), "hello");
}

TEST(FileIo, TruncatesPastFourGiBWithSixtyFourBitLengths) {
    TempFolder folder;
    const std::string path = folder / "large";
    writeBytes(path, "head");
    File file(path.c_str(), File::kRead | File::kWrite);

    // This is 5 GiB. Cut to 32 bits it would become 1 GiB, or 1073741824. The file grows without
    // being written, so it takes hardly any disk space.
    file.truncate(5368709120ULL);
    // truncate() with a length also moves the position to the new end.
    EXPECT_EQ(file.tell(), 5368709120ULL);
    EXPECT_EQ(statSize(path), "5368709120");
    EXPECT_EQ(File::size(path.c_str()), 5368709120ULL);

    // Positions past 4 GiB reach the right bytes, not those 4 GiB lower.
    file.seek(5368709120ULL - 3);
    // Three bytes from three before the end stop exactly at the end, so the size must not change.
    file.write("end", 3);
    EXPECT_EQ(statSize(path), "5368709120");
    EXPECT_EQ(run("tail -c 3 " + quoted(path)), "end");
    // If the position were cut to 32 bits the text would land lower in the file, so the start is
    // checked as well.
    EXPECT_EQ(run("head -c 4 " + quoted(path)), "head");

    // 4 GiB and 2 bytes: cut to 32 bits, this length would be just 2 and would lose part of
    // "head".
    file.truncate(4294967296ULL + 2);
    EXPECT_EQ(statSize(path), "4294967298");
    file.truncate(4);
    EXPECT_EQ(statSize(path), "4");
    EXPECT_EQ(readBytes(path), "head");
}

TEST(FileIo, ModesMapToOpenFlags) {
    TempFolder folder;
    const std::string path = folder / "flags";
    struct Case {
        int mode;
        int access;
        bool writeThrough;
    };
    // The order counts: the first row creates the file that the others open. Mode 0 opens for
    // reading, and kRegularOnly does not change the access.
    const Case cases[] = {
        {File::kCreateNew | File::kRead | File::kWrite, O_RDWR, false},
        {File::kRead, O_RDONLY, false},
        {File::kWrite, O_WRONLY, false},
        {File::kRead | File::kWrite | File::kWriteThrough, O_RDWR, true},
        {0, O_RDONLY, false},
        {File::kRead | File::kRegularOnly, O_RDONLY, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode);
        File file(path.c_str(), row.mode);
        // The flags are asked of the open descriptor, so they show what the system really granted.
        const int status = ::fcntl(file.handle(), F_GETFL);
        EXPECT_EQ(status & O_ACCMODE, row.access);
        EXPECT_EQ((status & O_DSYNC) == O_DSYNC, row.writeThrough);
        // Close-on-exec keeps programs started by this process from inheriting the descriptor.
        EXPECT_NE(::fcntl(file.handle(), F_GETFD) & FD_CLOEXEC, 0);
    }
    const File::Handle handle = File::openHandle(path.c_str(), File::kRead);
    ASSERT_NE(handle, File::kInvalidHandle);
    EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(File::closeHandle(handle));
}

TEST(FileIo, FailuresThrowTheErrnoOfTheFailingCall) {
    TempFolder folder;
    const std::string path = folder / "some";
    writeBytes(path, "content");
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    char byte = 0;
    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // A folder can be opened for reading, so without kRegularOnly it fails only at the read, with
    // EISDIR; with the flag the open itself answers EINVAL. The offset 1 << 63 does not fit a
    // signed 64-bit position. That file is not open either, so EINVAL instead of EBADF shows that
    // the range is checked first.
    const Case cases[] = {
        {"open a missing file", [&] { File((folder / "missing").c_str(), File::kRead); }, ENOENT},
        {"create new over a file", [&] { File(path.c_str(), File::kCreateNew | File::kWrite); }, EEXIST},
        {"open in a missing folder", [&] { File((folder / "no/file").c_str(), File::kRead); }, ENOENT},
        {"write a file opened for reading",
         [&] {
             File file(path.c_str(), File::kRead);
             file.write("x", 1);
         },
         EBADF},
        {"read a file opened for writing",
         [&] {
             File file(path.c_str(), File::kWrite);
             file.read(&byte, 1);
         },
         EBADF},
        {"read a folder", [&] { File(folder.path().c_str(), File::kRead).read(&byte, 1); }, EISDIR},
        // A FIFO would hold a blocking opener until a writer came: refused at once.
        {"open a folder as a regular file",
         [&] { File(folder.path().c_str(), File::kRead | File::kRegularOnly); }, EINVAL},
        {"open a FIFO as a regular file", [&] { File(fifo.c_str(), File::kRead | File::kRegularOnly); },
         EINVAL},
        {"open a missing regular file",
         [&] { File((folder / "missing").c_str(), File::kRead | File::kRegularOnly); }, ENOENT},
        {"read a closed file", [&] { File().read(&byte, 1); }, EBADF},
        {"flush a closed file", [&] { File().flush(); }, EBADF},
        {"size of a closed file", [&] { (void)File().size(); }, EBADF},
        {"seek beyond 63 bits", [&] { File().seek(1ULL << 63); }, EINVAL},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(thrownCode(row.call), row.error);
    }
    // None of the failed calls, the refused write among them, changed the file.
    EXPECT_EQ(readBytes(path), "content");
}

TEST(FileIo, OpenOnAnOpenFileKeepsItWhenTheNewOneFails) {
    TempFolder folder;
    writeBytes(folder / "first", "first");
    writeBytes(folder / "second", "second");
    File file((folder / "first").c_str(), File::kRead);
    const File::Handle kept = file.handle();

    // The new file has to be opened before the old one is let go, so a failure leaves the old
    // descriptor and its position as they were.
    EXPECT_EQ(thrownCode([&] { file.open((folder / "missing").c_str(), File::kRead); }), ENOENT);
    EXPECT_EQ(file.handle(), kept);
    char text[8] = {};
    EXPECT_EQ(file.read(text, sizeof text), 5u);
    EXPECT_STREQ(text, "first");

    file.open((folder / "second").c_str(), File::kRead);
    // The position belongs to the new file and starts at 0, not at the 5 reached in the first.
    EXPECT_EQ(file.tell(), 0u);
    char other[8] = {};
    EXPECT_EQ(file.read(other, sizeof other), 6u);
    EXPECT_STREQ(other, "second");
    // This check also needs that order: had the old descriptor been closed first, the new file
    // could have received the same number.
    EXPECT_EQ(::fcntl(kept, F_GETFD), -1);  // the first descriptor was released
}

TEST(FileIo, CloseAnswersAndLeavesTheFileClosed) {
    TempFolder folder;
    writeBytes(folder / "some", "x");
    File file((folder / "some").c_str(), File::kRead);
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.handle(), File::kInvalidHandle);
    // Closing a closed file is a success, so callers need not ask isOpen() before it.
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(File::closeHandle(File::kInvalidHandle));
    EXPECT_EQ(File::blockSize(), 1024u);
}

// ---- remove and rename

TEST(FilePaths, RemoveDeletesFilesOnly) {
    TempFolder folder;
    writeBytes(folder / "file", "x");
    ::mkdir((folder / "empty-folder").c_str(), 0755);

    EXPECT_TRUE(File::remove((folder / "file").c_str()));
    EXPECT_FALSE(File::exists((folder / "file").c_str()));
    // The second removal finds nothing and answers false without throwing, as do the folder, the
    // missing parent and the null path below.
    EXPECT_FALSE(File::remove((folder / "file").c_str()));
    EXPECT_FALSE(File::remove((folder / "empty-folder").c_str()));
    // An empty folder is the case where a general remove call would succeed, so its survival shows
    // that only files are deleted.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "empty-folder"));
    EXPECT_FALSE(File::remove((folder / "no/file").c_str()));
    EXPECT_FALSE(File::remove(nullptr));
}

TEST(FilePaths, RenameNeverReplacesATarget) {
    TempFolder folder;
    writeBytes(folder / "from", "from");
    writeBytes(folder / "to", "to");

    // The plain rename() of POSIX replaces an existing target silently, so the refusal has to be
    // asked for. Both files are read back to show that neither was touched.
    EXPECT_FALSE(File::rename((folder / "from").c_str(), (folder / "to").c_str()));
    EXPECT_EQ(readBytes(folder / "from"), "from");
    EXPECT_EQ(readBytes(folder / "to"), "to");

    EXPECT_TRUE(File::rename((folder / "from").c_str(), (folder / "new").c_str()));
    EXPECT_FALSE(File::exists((folder / "from").c_str()));
    EXPECT_EQ(readBytes(folder / "new"), "from");
    // A missing source is answered with false too, not with an exception.
    EXPECT_FALSE(File::rename((folder / "missing").c_str(), (folder / "other").c_str()));
}

}  // namespace
}  // namespace foundation
