/*
 * Tests the settings store, which keeps keys and values in one SQLite table, from making a new
 * file to sharing it with another process. Most tests open a store on a path in a scratch folder,
 * act on it, and read the file back through sqliteShell. That reading goes round the store's own
 * connection, so it shows what was committed to the file. Listeners are told through a separate
 * call after a write, and the locking tests start a second process to compete for the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/oem/OemFactory.h"
#include "foundation/DatabaseException.h"
#include "tests/app/AppTestSupport.h"

// POSIX leaves it to the program to declare this variable. It is passed on or copied when a child
// process is started.
extern char** environ;

namespace app {
namespace {

using testing::readFile;
using testing::ScratchFolder;
using testing::sqliteShell;
using testing::writeFile;

// gtest reserves the name Setup inside fixtures.
using Store = app::Setup;

// Ordering by rowid gives the order of insertion, and typeof shows whether a value was stored as
// an integer or as text.
constexpr const char* kRowsQuery = "SELECT key, typeof(value), value FROM setup ORDER BY rowid";

// The rows of a new settings file, in the order they are written, with their types.
std::string goldenRows(int language, int dateFormat, int timeFormat, int sitePanel, int toolPanel) {
    auto row = [](const std::string& key, int value) {
        return key + "|integer|" + std::to_string(value) + "\n";
    };
    // These are 21 rows, of which Version alone is text. The five parameters are the values that
    // an edition may change.
    std::string rows = row("Magic", 4915331) + "Version|text|1.0.0\n" + row("Initialized", 1) +
                       row("system/LiveReconnectable", 1) + row("system/SecondaryMonitor", 0) +
                       row("system/EventPopupDuration", 10) + row("display/Language", language) +
                       row("display/Font", 0) + row("display/DateFormat", dateFormat) +
                       row("display/TimeFormat", timeFormat) + row("display/AlphaBlending", 1) +
                       row("display/VideoAcceleration", 1) + row("display/VideoOverlay", 1) +
                       row("display/AspectRatio", 1) + row("sequence/Duration", 10) +
                       row("callback/Port", 10110) + row("callback/AutoRunnable", 0) +
                       row("app/AudioVolume", 50) + row("app/AudioMuted", 0) +
                       row("app/SitePanelVisible", sitePanel) + row("app/ToolPanelVisible", toolPanel);
    // The last newline goes because the result is compared with sqliteShell's output, which has
    // none at its end.
    rows.pop_back();
    return rows;
}

class SetupFile : public ::testing::Test {
protected:
    std::string rows() { return sqliteShell(_path, kRowsQuery); }
    // The key is put into the SQL text as it is, so it must not contain a single quote.
    std::string value(const std::string& key) {
        return sqliteShell(_path, "SELECT value FROM setup WHERE key='" + key + "'");
    }

    // The order of these members matters: _path is built from _folder, which must be constructed
    // before it. No file is made at the path until a test makes or opens one.
    ScratchFolder _folder;
    std::string _path = _folder.file("setup.db");
    SetupDefaults _defaults;
};

TEST_F(SetupFile, ANewFileHoldsTheDefaultRowsTheTableAndModeSixHundred) {
    {
        // The block closes the store before the file is read, so the rows seen are those that
        // outlast it.
        Store setup(_defaults);
        setup.open(_path);
    }
    EXPECT_EQ(rows(), goldenRows(1033, 0, 0, 0, 0));
    EXPECT_EQ(sqliteShell(_path, ".schema"),
              "CREATE TABLE setup(key text NOT NULL COLLATE NOCASE,value NOT NULL DEFAULT '',UNIQUE(key));\n"
              "CREATE UNIQUE INDEX setup_idx ON setup(key);");
    struct stat status {};
    ASSERT_EQ(::stat(_path.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so an extra
    // one of those would fail too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(SetupFile, EditionsChangeTheDefaultsOfANewFile) {
    // RUV changes the language and both formats. PELTA shows the site panel in the monitoring
    // program but leaves the notification program at the plain defaults.
    const struct {
        const char* name;
        std::uint32_t code;
        Program program;
        std::string expected;
    } cases[] = {
        {"RUV", kOemRUV, Program::Notification, goldenRows(1041, 2, 1, 0, 0)},
        {"PELTA monitoring", kOemPELTA, Program::Monitoring, goldenRows(1033, 0, 0, 1, 0)},
        {"PELTA notification", kOemPELTA, Program::Notification, goldenRows(1033, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        // A fresh folder per case is needed because a file that already holds the table gets no
        // defaults.
        ScratchFolder folder;
        SetupDefaults defaults;
        // The factory changes defaults in place, so it has to run before open writes them to the
        // new file.
        OemFactory(c.program, defaults).create(c.code);
        Store setup(defaults);
        setup.open(folder.file("setup.db"));
        EXPECT_EQ(sqliteShell(folder.file("setup.db"), kRowsQuery), c.expected) << c.name;
    }
}

TEST_F(SetupFile, AnExistingFileKeepsItsModeAndGetsNoDefaults) {
    // The table exists but holds no rows, which is enough for open to leave the file as it is.
    sqliteShell(
        _path, "CREATE TABLE setup(key text NOT NULL COLLATE NOCASE,value NOT NULL DEFAULT '',UNIQUE(key));");
    ASSERT_EQ(::chmod(_path.c_str(), 0644), 0);
    Store setup(_defaults);
    setup.open(_path);
    EXPECT_EQ(rows(), "");
    // A missing key answers the fallback and also stores it, so the read adds the row seen on the
    // next line.
    EXPECT_EQ(setup.getInt("sequence/Duration", 7), 7);
    EXPECT_EQ(rows(), "sequence/Duration|integer|7");
    struct stat status {};
    ASSERT_EQ(::stat(_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(SetupFile, AFileThatIsNotADatabaseFailsToOpenAndStaysClosed) {
    // The file is long enough to hold a database header but does not contain one, so SQLite
    // rejects it. The content is compared afterwards to show that the failed open wrote nothing.
    writeFile(_path, std::string(4096, 'x'));
    Store setup(_defaults);
    EXPECT_THROW(setup.open(_path), foundation::DatabaseException);
    EXPECT_FALSE(setup.table().isOpen());
    EXPECT_EQ(testing::readFile(_path), std::string(4096, 'x'));
}

// The other program has made the new file and not yet taken its write lock: the file is there
// and empty. The program that opens it now writes the defaults as its maker would; reading
// first would store the reader's fallbacks where the defaults belong.
TEST_F(SetupFile, AnEmptyFileAnotherProgramHasJustMadeGetsTheDefaultRows) {
    writeFile(_path, "");
    ASSERT_EQ(::chmod(_path.c_str(), 0600), 0);
    {
        Store setup(_defaults);
        setup.open(_path);
        // The fallback 0 differs from the default 10, so the answer shows that the row was there
        // before this read.
        EXPECT_EQ(setup.getInt("sequence/Duration", 0), 10);
    }
    EXPECT_EQ(rows(), goldenRows(1033, 0, 0, 0, 0));
}

TEST_F(SetupFile, AFileWithOtherTablesOpensAndItsReadsFail) {
    sqliteShell(_path, "CREATE TABLE other(a);");
    Store setup(_defaults);
    // The open succeeds without adding the table, and the missing table shows at the first read.
    // The list of tables then proves that neither call created it.
    setup.open(_path);
    EXPECT_THROW(setup.getInt("sequence/Duration", 10), foundation::DatabaseException);
    EXPECT_EQ(sqliteShell(_path, ".tables"), "other");
}

TEST_F(SetupFile, GettersInsertMissingKeysAndSettersUpdateTheOneRow) {
    Store setup(_defaults);
    setup.open(_path);
    EXPECT_EQ(setup.getInt("test/Missing", 42), 42);
    // The first call stored 42, so the second answers that and ignores its own fallback 7.
    EXPECT_EQ(setup.getInt("test/Missing", 7), 42);
    EXPECT_TRUE(setup.getBool("test/Flag", true));
    EXPECT_TRUE(setup.getBool("test/Flag", false));

    // The key column ignores case, so this changes the default row and keeps its spelling. LIKE
    // ignores ASCII case as well and would show a second row if one had been added.
    setup.table().setInt("SYSTEM/SecondaryMonitor", 3);
    EXPECT_EQ(sqliteShell(_path, "SELECT key, value FROM setup WHERE key LIKE 'system/secondarymonitor'"),
              "system/SecondaryMonitor|3");
    setup.table().setInt("test/New", 5);
    EXPECT_EQ(value("test/New"), "5");

    setup.table().setText("test/Text", "it's");
    EXPECT_EQ(setup.table().getText("test/Text", "other"), "it's");
    // A stored text reads as SQLite's integer conversion.
    setup.table().setText("test/Number", "12abc");
    // The conversion takes the leading digits, 12, and drops the rest.
    EXPECT_EQ(setup.getInt("test/Number", 0), 12);
}

TEST_F(SetupFile, AShortBufferGetsWhatFitsAndLearnsTheStoredSize) {
    Store setup(_defaults);
    setup.open(_path);
    const std::string stored = "0123456789";
    setup.table().setBlob("test/Blob", std::as_bytes(std::span(stored.data(), stored.size())));
    // The buffer holds 4 of the 10 stored bytes. A caller learns that the value was cut from
    // stored being larger than copied.
    std::array<std::byte, 4> small{};
    const SetupTable::BlobSize read = setup.table().getBlob("test/Blob", small);
    EXPECT_EQ(read.copied, 4u);
    EXPECT_EQ(read.stored, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data()), small.size()), "0123");

    // For a missing key the buffer's content is the fallback: its three bytes are stored as a
    // blob, 61 62 63 in hexadecimal.
    std::array<std::byte, 3> fresh{std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
    const SetupTable::BlobSize missing = setup.table().getBlob("test/NewBlob", fresh);
    EXPECT_EQ(missing.stored, 3u);
    EXPECT_EQ(sqliteShell(_path, "SELECT typeof(value), hex(value) FROM setup WHERE key='test/NewBlob'"),
              "blob|616263");
}

class Listener : public ISetupListener {
public:
    void onSetupChanged(int flags) override { received.push_back(flags); }
    std::vector<int> received;
};

TEST_F(SetupFile, AGroupedWriteCommitsReadsInsideItAndNotifiesOnce) {
    Store setup(_defaults);
    setup.open(_path);
    Listener listener;
    setup.addListener(&listener);
    // The same listener is added twice on purpose; the single entry checked at the end shows that
    // it is registered once.
    setup.addListener(&listener);
    {
        SetupTransaction write = setup.begin();
        setup.table().setInt("app/AudioVolume", 80);
        // A read inside the transaction goes through the same connection, so it sees the new value
        // before the commit.
        EXPECT_EQ(setup.getInt("app/AudioVolume", 0), 80);
        setup.table().setBool("app/AudioMuted", true);
        write.commit();
    }
    // The writes themselves tell no one. This one call passes the combined flags as a single
    // number, so the listener records one entry.
    setup.notifyListeners(Store::kAudio | Store::kDisplay);
    EXPECT_EQ(value("app/AudioVolume"), "80");
    EXPECT_EQ(value("app/AudioMuted"), "1");
    EXPECT_EQ(listener.received, std::vector<int>{Store::kAudio | Store::kDisplay});
}

TEST_F(SetupFile, ARemovedListenerHearsNothingMoreAndTheOthersStill) {
    Store setup(_defaults);
    setup.open(_path);
    Listener staying;
    setup.addListener(&staying);
    {
        // The listener dies at the end of the block while the store lives on, so it must be
        // removed before that. The second removal finds nothing and has no effect.
        Listener leaving;
        setup.addListener(&leaving);
        setup.notifyListeners(Store::kSystem);
        EXPECT_EQ(leaving.received, std::vector<int>{Store::kSystem});
        setup.removeListener(&leaving);
        setup.removeListener(&leaving);
    }
    Listener never;
    setup.removeListener(&never);
    setup.notifyListeners(Store::kUsers);
    EXPECT_EQ(staying.received, (std::vector<int>{Store::kSystem, Store::kUsers}));
}

// A window that closes on a settings change removes itself, or a sibling it owns, while the
// store is still telling the others.
class RemovingListener : public app::ISetupListener {
public:
    // The store and the listeners in leaving belong to the test; this class holds plain references
    // to them and must not outlive the store.
    explicit RemovingListener(Store& setup) : _setup(setup) {}
    void onSetupChanged(int flags) override {
        received.push_back(flags);
        // The removals happen while notifyListeners is still walking its list. They run again at
        // the next notice, when those listeners are already gone from it.
        for (app::ISetupListener* listener : leaving) {
            _setup.removeListener(listener);
        }
    }
    std::vector<app::ISetupListener*> leaving;
    std::vector<int> received;

private:
    Store& _setup;
};

TEST_F(SetupFile, AListenerRemovingItselfOrAnotherDuringANoticeLeavesTheRestHeard) {
    Store setup(_defaults);
    setup.open(_path);
    // The vector gets its full size here and must not grow later, because the store keeps the
    // addresses of its elements.
    std::vector<Listener> others(8);
    for (Listener& other : others) {
        setup.addListener(&other);
    }
    RemovingListener remover(setup);
    for (Listener& other : others) {
        remover.leaving.push_back(&other);
    }
    setup.addListener(&remover);
    // The first notice takes the eight others off the list, and the second has to reach the
    // remover all the same.
    setup.notifyListeners(Store::kSystem);
    setup.notifyListeners(Store::kUsers);
    EXPECT_EQ(remover.received, (std::vector<int>{Store::kSystem, Store::kUsers}));
    for (const Listener& other : others) {
        // Heard the first notice only if the walk reached it before the remover.
        EXPECT_LE(other.received.size(), 1u);
    }
    RemovingListener selfRemover(setup);
    // It hears kDisplay, removes itself during that call and so misses kAudio.
    selfRemover.leaving.push_back(&selfRemover);
    setup.addListener(&selfRemover);
    setup.notifyListeners(Store::kDisplay);
    setup.notifyListeners(Store::kAudio);
    EXPECT_EQ(selfRemover.received, std::vector<int>{Store::kDisplay});
}

TEST_F(SetupFile, AGroupedWriteThatThrowsLeavesTheOldValuesAndNoLock) {
    Store setup(_defaults);
    setup.open(_path);
    try {
        // The exception leaves the block before a commit, so the destructor of write has to roll
        // back and free the lock.
        SetupTransaction write = setup.begin();
        setup.table().setInt("app/AudioVolume", 80);
        throw std::runtime_error("writer failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(value("app/AudioVolume"), "50");
    // The CLI waits for no lock: this fails at once if the transaction were still open.
    sqliteShell(_path, "UPDATE setup SET value=51 WHERE key='app/AudioVolume'");
    EXPECT_EQ(value("app/AudioVolume"), "51");
}

TEST_F(SetupFile, ExportAndImportRoundTripThroughAPathWithQuoteAndPercent) {
    Store setup(_defaults);
    setup.open(_path);
    setup.table().setInt("sequence/Duration", 33);
    // Both characters have a meaning elsewhere: a quote ends an SQL string and a percent sign
    // starts an escape in a file URI. The next line opens a SetupTable on this path and closes it
    // again before the export.
    const std::string exported = _folder.file("it's 100% mine.db");
    { SetupTable empty(exported, 0); }
    ASSERT_TRUE(setup.exportTo(exported));
    EXPECT_EQ(sqliteShell(exported, kRowsQuery), rows());

    // Two of these changes are ordinary settings and have to arrive. Magic and Version describe
    // the file itself, so the import must leave the store's own values in place.
    sqliteShell(exported,
                "UPDATE setup SET value=77 WHERE key='sequence/Duration';"
                "UPDATE setup SET value=1 WHERE key='Magic';"
                "UPDATE setup SET value='9.9' WHERE key='Version';"
                "INSERT INTO setup VALUES('test/OnlyThere', 4);");
    ASSERT_TRUE(setup.importFrom(exported));
    EXPECT_EQ(value("sequence/Duration"), "77");
    EXPECT_EQ(value("test/OnlyThere"), "4");
    EXPECT_EQ(value("Magic"), "4915331");
    EXPECT_EQ(value("Version"), "1.0.0");
}

TEST_F(SetupFile, FailedImportsAndExportsAnswerFalseAndChangeNothing) {
    Store setup(_defaults);
    setup.open(_path);
    // The rows are taken before the first attempt and compared after three failed imports, so a
    // partial import would show.
    const std::string before = rows();

    const std::string random = _folder.file("random.db");
    std::string bytes(4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The formula gives the same bytes on each run. The first one is 0, so the file cannot
        // begin with SQLite's header text.
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFile(random, bytes);
    EXPECT_FALSE(setup.importFrom(random));

    const std::string noTable = _folder.file("other.db");
    // The file is a valid database with a matching key, but not in a table named setup.
    sqliteShell(noTable, "CREATE TABLE other(key, value); INSERT INTO other VALUES('sequence/Duration', 1);");
    EXPECT_FALSE(setup.importFrom(noTable));

    const std::string view = _folder.file("view.db");
    // The view answers a query on setup just as the table would, so the import has to tell a view
    // from a table.
    sqliteShell(view,
                "CREATE TABLE t(key, value); INSERT INTO t VALUES('sequence/Duration', 2);"
                "CREATE VIEW setup AS SELECT * FROM t;");
    EXPECT_FALSE(setup.importFrom(view));
    EXPECT_EQ(rows(), before);

    const std::string full = _folder.file("full.db");
    { SetupTable empty(full, 0); }
    // The first export fills the file. The second must refuse one that already has rows, and the
    // value changed to 99 in between would betray an overwrite.
    ASSERT_TRUE(setup.exportTo(full));
    const std::string exportedOnce = sqliteShell(full, kRowsQuery);
    setup.table().setInt("sequence/Duration", 99);
    EXPECT_FALSE(setup.exportTo(full));
    EXPECT_EQ(sqliteShell(full, kRowsQuery), exportedOnce);
}

// A python3 process holding the file's write lock until told to let go.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads from the first pipe and writes to the second through its standard
        // streams.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child has to drop its own copy of the first pipe's write end. With that open, its
        // readline would not see the end of input when this process closes the pipe.
        for (const int end : {in[0], in[1], out[0], out[1]}) {
            posix_spawn_file_actions_addclose(&actions, end);
        }
        // With isolation_level=None Python starts no transactions of its own, and BEGIN IMMEDIATE
        // takes the write lock at once. The output is flushed because Python buffers it when it
        // goes to a pipe.
        const std::string script =
            "import sqlite3, sys\n"
            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "c.execute('BEGIN IMMEDIATE')\n"
            "print('locked', flush=True)\n"
            "sys.stdin.readline()\n"
            "c.execute('ROLLBACK')\n"
            "c.close()\n"
            "print('released', flush=True)\n";
        const char* argv[] = {PYTHON3_EXECUTABLE, "-c", script.c_str(), path.c_str(), nullptr};
        const int spawned = posix_spawn(&_pid, PYTHON3_EXECUTABLE, &actions, nullptr,
                                        const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        _in = in[1];
        _out = out[0];
        // posix_spawn returns an error number directly, so a value other than 0 is a failure.
        if (spawned != 0) {
            throw std::runtime_error("cannot run python3");
        }
    }
    // Closing the pipe ends the child's readline even if release was not called, so the child
    // finishes and waitpid does not hang. The wait also clears the child from the process table.
    ~LockHolder() {
        ::close(_in);
        ::close(_out);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }

    // Reads byte by byte so that nothing past the newline is taken. It stops at the end of the
    // pipe too, so a child that died early gives a short or empty line and the caller's comparison
    // fails.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(_out, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }
    void release() { [[maybe_unused]] const ssize_t written = ::write(_in, "\n", 1); }

private:
    pid_t _pid = 0;
    int _in = -1;
    int _out = -1;
};

TEST_F(SetupFile, AWriteWaitsOutTheBusyTimeOutThenSucceedsOnceTheLockIsGone) {
    {
        // The file is created and filled beforehand, so the store under test has no defaults to
        // write and its one write is the one that meets the lock.
        Store creator(_defaults);
        creator.open(_path);
    }
    // The second argument is the busy time-out, kept short so that the failing write does not hold
    // up the tests.
    Store setup(_defaults, 300);
    setup.open(_path);
    LockHolder holder(_path);
    // Waiting for this line makes sure that the lock is held before the write is tried.
    ASSERT_EQ(holder.readLine(), "locked");
    EXPECT_THROW(setup.table().setInt("app/AudioVolume", 60), foundation::DatabaseException);
    holder.release();
    // Without this wait the second write could start before the rollback. It uses the same store,
    // which shows that a timed-out write leaves it usable.
    ASSERT_EQ(holder.readLine(), "released");
    setup.table().setInt("app/AudioVolume", 60);
    EXPECT_EQ(value("app/AudioVolume"), "60");
}

// The second process of the next test: this binary, run with the path in the environment.
TEST(SetupChild, OpensTheSharedPathWhenTold) {
    // The variable is set by the parent test alone, so an ordinary run of the tests skips this
    // one.
    const char* path = std::getenv("TORVO_SETUP_CHILD_PATH");
    if (path == nullptr) {
        GTEST_SKIP() << "run only as the second process of TwoProcessesCreateOneNewFile";
    }
    char go = 0;
    // The read blocks until the parent writes its byte, which holds back the open until both
    // processes are ready.
    ASSERT_EQ(::read(STDIN_FILENO, &go, 1), 1);
    SetupDefaults defaults;
    Store setup(defaults);
    setup.open(path);
    EXPECT_EQ(setup.getInt("sequence/Duration", 0), 10);
}

TEST_F(SetupFile, TwoProcessesCreateOneNewFileAtTheSameMoment) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input becomes the pipe, and the two original descriptors are closed in
    // it.
    posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, start[0]);
    posix_spawn_file_actions_addclose(&actions, start[1]);
    std::vector<std::string> variables;
    for (char** at = environ; *at != nullptr; ++at) {
        variables.emplace_back(*at);
    }
    variables.push_back("TORVO_SETUP_CHILD_PATH=" + _path);
    std::vector<char*> envp;
    // The pointers are taken after the last string was added. A later push_back could move the
    // strings and leave the pointers in envp dangling.
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // The path names the running program itself, and the filter limits the child to its one test.
    const char* argv[] = {"/proc/self/exe", "--gtest_filter=SetupChild.OpensTheSharedPathWhenTold", nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(start[0]);
    ASSERT_EQ(spawned, 0);
    // Both go on the same byte: the child's read returns as this process opens.
    ASSERT_EQ(::write(start[1], "g", 1), 1);
    ::close(start[1]);
    {
        // Whichever process comes first writes the defaults, and the other has to find them
        // complete. The fallback 0 would show if this one read too early.
        Store setup(_defaults);
        setup.open(_path);
        EXPECT_EQ(setup.getInt("callback/Port", 0), 10110);
    }
    int status = 0;
    // The child has to be finished before the rows are counted. Its exit status is 0 when its own
    // checks passed, so a failure there fails this test as well.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // One set of defaults is 21 rows; the full comparison below also shows that the two writers
    // did not mix their order.
    EXPECT_EQ(sqliteShell(_path, "SELECT count(*) FROM setup"), "21");
    EXPECT_EQ(rows(), goldenRows(1033, 0, 0, 0, 0));
}

}  // namespace
}  // namespace app
