/*
 * Checks the SQLite wrapper against real database files. Work goes in through Database, Statement,
 * RowSet and FormatableSQL, and most results are read back with sqliteShell, so the wrapper is not
 * its own judge. The fixture opens a new test.db for its tests, while the parameterised suites
 * make a folder and a database for each case. Tests of failures put FAIL() after the call that
 * must throw, then compare the exception's code, message and function with what SQLite reports.
 * Several go on to use the same object again, because a failure must leave it in a known state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Database.h"
#include "foundation/DatabaseException.h"
#include "foundation/FormatableSQL.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "tests/foundation/SqliteShell.h"

namespace foundation {
namespace {

using testing::ScratchFolder;
using testing::sqliteShell;

using namespace testing::sqlite_result;

// The span only views the text, which must outlive it. The length comes from the view, so zero
// bytes inside are kept.
std::span<const std::byte> bytesOf(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within a suite, so every case's name must keep to that.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& tested) {
    return tested.param.name;
}

class DatabaseTest : public ::testing::Test {
protected:
    // The lock test below relies on the 0 passed here.
    void SetUp() override { _database.open(_path.c_str(), 0); }

    // Declaration order matters: the path is built from the folder, and members are destroyed in
    // reverse, so the database goes first, while its folder object still exists.
    ScratchFolder _folder;
    std::string _path = _folder.file("test.db");
    Database _database;
};

// ---- opening and closing

TEST(Database, OpenInAMissingFolderThrowsAndKeepsNothingOpen) {
    // The parent folder is never made, so SQLite cannot create the file and open() has to fail.
    ScratchFolder folder;
    const std::string path = folder.file("missing/test.db");
    Database database;
    try {
        database.open(path.c_str(), 0);
        // FAIL() also returns from the test, so the checks after the try block run only when the
        // exception came.
        FAIL() << "opened " << path;
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kCantOpen);
        EXPECT_STREQ(e.getMessage(), "unable to open database file");
        EXPECT_STREQ(e.getName(), "DatabaseException");
        EXPECT_NE(std::string(e.getFunction()).find("Database::open"), std::string::npos) << e.getFunction();
    }
    // A failed open must leave the object as if it had never been opened, with no half-open handle
    // to close.
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(database.getHandle(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

// After close() anything that needs a connection throws, while the two counters answer 0 instead.
TEST_F(DatabaseTest, ClosedDatabaseRefusesWorkWithMisuse) {
    _database.close();
    _database.close();  // a second close does nothing
    EXPECT_FALSE(_database.isOpen());
    try {
        _database.execute("CREATE TABLE t(a)");
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kMisuse);
    }
    // The constructor itself prepares the text, so making the temporary is already enough to
    // throw.
    EXPECT_THROW(Statement(_database, "CREATE TABLE t(a)"), DatabaseException);
    // Without a query there is nothing to prepare, so construction succeeds and the first next()
    // is what fails.
    RowSet unprepared(_database);
    EXPECT_THROW(unprepared.next(), DatabaseException);
    EXPECT_EQ(_database.changes(), 0);
    EXPECT_EQ(_database.lastInsertRowId(), 0);
}

// Covers both states a statement can be in when its connection closes: prepared but never run, and
// stopped in the middle of reading.
TEST_F(DatabaseTest, CloseWithALiveStatementClosesAndTheStatementStillFinalizes) {
    _database.execute("CREATE TABLE t(a)");
    auto pending = std::make_unique<Statement>(_database, "INSERT INTO t VALUES(1)");
    // The table made above gives sqlite_master one row, so next() succeeds and leaves this read
    // unfinished.
    RowSet reading(_database, "SELECT * FROM sqlite_master");
    ASSERT_TRUE(reading.next());
    _database.close();
    EXPECT_FALSE(_database.isOpen());
    pending.reset();  // SQLite frees the connection with its last statement (ASan checks)
    reading.finalize();
    _database.open(_path.c_str(), 0);
    _database.execute("INSERT INTO t VALUES(2)");
    // Only 2 is there: the pending insert of 1 was prepared but never executed, and the reopened
    // connection writes normally.
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(a) FROM t"), "2");
}

TEST_F(DatabaseTest, ZeroBusyTimeoutFailsAtOnceOnALockedFile) {
    _database.execute("CREATE TABLE t(a)");
    Database holder;
    holder.open(_path.c_str(), 0);
    // BEGIN IMMEDIATE takes the write lock at once, and the open transaction keeps it until the
    // COMMIT below.
    holder.execute("BEGIN IMMEDIATE; INSERT INTO t VALUES(1);");
    try {
        _database.execute("INSERT INTO t VALUES(2)");
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kBusy);
        EXPECT_STREQ(e.getMessage(), "database is locked");
    }
    holder.execute("COMMIT");
    // The same insert now succeeds on the connection that was refused, so the busy error did no
    // lasting harm. The holder's row was stored first, hence "1,2".
    _database.execute("INSERT INTO t VALUES(2)");
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(a) FROM t"), "1,2");
}

// ---- execute and table names

TEST_F(DatabaseTest, ExecuteReportsSqliteErrorWithItsPlace) {
    try {
        // The text ends before the table name, which SQLite reports as incomplete input rather
        // than as a syntax error near a word.
        _database.execute("CREATE TABLE");
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kError);
        EXPECT_STREQ(e.getMessage(), "incomplete input");
        EXPECT_NE(std::string(e.getFunction()).find("Database::execute"), std::string::npos);
        // The path is relative to the source root, so the check does not depend on where the tree
        // was built.
        EXPECT_STREQ(e.getSourceFile(), "foundation/Database.cpp");
    }
}

// SQLite keeps just the latest error of a connection. The second failure, inside the handler,
// replaces it, so the exception must hold its own copy of the code and message taken when it was
// thrown.
TEST_F(DatabaseTest, ExceptionKeepsTheErrorOfItsMoment) {
    _database.execute("CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES(1);");
    try {
        _database.execute("INSERT INTO t VALUES(1)");
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_THROW(_database.execute("SELECT * FROM nowhere"), DatabaseException);
        EXPECT_EQ(e.getCode(), kConstraint);
        EXPECT_STREQ(e.getMessage(), "UNIQUE constraint failed: t.a");
    }
}

struct TableNamesCase {
    const char* name;
    const char* schema;  // made by the shell; empty: a new, empty file
    const char* temporary;
    std::set<std::string> expected;
};

class TableNames : public ::testing::TestWithParam<TableNamesCase> {};

// std::set sorts by itself, so the comparison shows which names come back, not the order in which
// the query delivers them.
TEST_P(TableNames, ListsTablesAndViewsOfBothSchemasInNameOrder) {
    ScratchFolder folder;
    const std::string path = folder.file("names.db");
    if (*GetParam().schema != '\0') {
        sqliteShell(path, GetParam().schema);
    }
    Database database;
    database.open(path.c_str(), 0);
    // A temporary table is visible only to the connection that made it, so this text must run here
    // and not in the shell.
    database.execute(GetParam().temporary);
    std::set<std::string> names;
    database.getTableNames(names);
    EXPECT_EQ(names, GetParam().expected);
}

// AUTOINCREMENT makes SQLite add its own table sqlite_sequence, and the index has an entry in the
// schema too. Neither may appear, so that case expects just "logs". The last case has one table in
// the file and one in the temporary schema, and expects both.
INSTANTIATE_TEST_SUITE_P(
    Database, TableNames,
    ::testing::Values(
        TableNamesCase{"EmptyFile", "", "", {}},
        TableNamesCase{
            "TableAndView", "CREATE TABLE logs(id); CREATE VIEW v AS SELECT 1;", "", {"logs", "v"}},
        TableNamesCase{"SqliteOwnTablesLeftOut",
                       "CREATE TABLE logs(id INTEGER PRIMARY KEY AUTOINCREMENT); CREATE INDEX i ON logs(id);",
                       "",
                       {"logs"}},
        TableNamesCase{"TemporaryTablesToo", "CREATE TABLE b(x);", "CREATE TEMP TABLE a(x);", {"a", "b"}}),
    caseName<TableNamesCase>);

TEST_F(DatabaseTest, LastInsertRowIdMatchesTheShellsMaximumRowId) {
    _database.execute("CREATE TABLE t(a)");
    // Creating a table inserts no row, so the value is still 0.
    EXPECT_EQ(_database.lastInsertRowId(), 0);
    // With 41 given by hand, SQLite picks the largest rowid plus one for the next row, so the
    // insert below gets 42.
    _database.execute("INSERT INTO t(rowid, a) VALUES(41, 'x')");
    Statement insert(_database, "INSERT INTO t(a) VALUES(?)");
    insert.bindText(1, "y");
    insert.execute();
    // changes() counts the latest statement alone: 1, not 2 for both inserts.
    EXPECT_EQ(_database.changes(), 1);
    EXPECT_EQ(std::to_string(_database.lastInsertRowId()), sqliteShell(_path, "SELECT max(rowid) FROM t"));
    EXPECT_EQ(_database.lastInsertRowId(), 42);
}

// ---- statements

TEST_F(DatabaseTest, ConstraintFailureThrowsCode19AndFinalizesTheStatement) {
    _database.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    Statement insert(_database, "INSERT INTO t VALUES(1, 'first')");
    insert.execute();
    try {
        insert.execute();  // the same id again
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kConstraint);
        EXPECT_STREQ(e.getMessage(), "UNIQUE constraint failed: t.id");
        EXPECT_NE(std::string(e.getFunction()).find("Statement::execute"), std::string::npos);
    }
    // The failed step finalized the statement, so running it again throws instead of trying the
    // insert a third time. A new prepare() makes the same object usable.
    EXPECT_FALSE(insert.isPrepared());
    EXPECT_THROW(insert.execute(), DatabaseException);
    insert.prepare("INSERT INTO t VALUES(2, 'second')");
    insert.execute();
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(name) FROM t"), "first,second");
}

TEST_F(DatabaseTest, PrepareRejectsBadTextWithItsPlace) {
    // Made without text, so that the exception comes from prepare() and not from the constructor.
    Statement statement(_database);
    try {
        // SQLite looks up table names while it compiles, so a missing table is already found here,
        // before any execution.
        statement.prepare("INSERT INTO nowhere VALUES(1)");
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kError);
        EXPECT_STREQ(e.getMessage(), "no such table: nowhere");
        EXPECT_NE(std::string(e.getFunction()).find("Statement::prepare"), std::string::npos);
    }
    EXPECT_FALSE(statement.isPrepared());
}

TEST_F(DatabaseTest, StatementThatYieldsARowIsRefused) {
    // execute() is for statements without results. The step here answers with a row, which is
    // thrown as kRow and finalizes the statement.
    Statement select(_database, "SELECT 1");
    try {
        select.execute();
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kRow);
    }
    EXPECT_FALSE(select.isPrepared());
}

TEST_F(DatabaseTest, StatementRunsAgainWithNewBindings) {
    _database.execute("CREATE TABLE t(n INTEGER, name TEXT)");
    Statement insert(_database, "INSERT INTO t VALUES(?, ?)");
    // execute() leaves the statement ready for the next pass, so one prepared insert serves all
    // the rows.
    for (int n = 1; n <= 3; ++n) {
        insert.bindInt(1, n);
        insert.bindText(2, "row " + std::to_string(n));
        insert.execute();
    }
    insert.bindInt(1, 4);  // the text stays bound from the run before
    insert.execute();
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(n || ':' || name, ';') FROM t"),
              "1:row 1;2:row 2;3:row 3;4:row 3");
}

// The bind calls must take their own copies, because the caller's strings are gone by the time the
// insert runs.
TEST_F(DatabaseTest, BoundTextsAndBlobsAreCopiedAtBinding) {
    _database.execute("CREATE TABLE t(name TEXT, data BLOB)");
    Statement insert(_database, "INSERT INTO t VALUES(?, :data)");
    {
        // A hundred characters do not fit in the string's internal buffer, so the text lives on
        // the heap and a late read would touch freed memory.
        auto name = std::make_unique<std::string>(100, 'n');
        // The explicit length keeps the zero byte in the middle. Three bytes and 97 times 'd' (hex
        // 64) make 100, and the first four read back as 01000264.
        auto data = std::make_unique<std::string>(std::string("\x01\x00\x02", 3) + std::string(97, 'd'));
        insert.bindText(1, *name);
        insert.bindBlob(":data", bytesOf(*data));
        // Overwriting before the free makes a kept pointer show up as X in the stored row, even
        // without ASan.
        name->assign(100, 'X');
        data->assign(100, 'X');
    }  // freed before the step: SQLite must not read them now (ASan)
    insert.execute();
    EXPECT_EQ(sqliteShell(_path,
                          "SELECT length(name), substr(name, 1, 3), hex(substr(data, 1, 4)), length(data) "
                          "FROM t"),
              "100|nnn|01000264|100");
}

struct BindingCase {
    const char* name;
    // Makes one bind call and answers its result code. A refused bind reports through that code
    // and does not throw, so the insert can still run.
    std::function<int(Statement&)> bind;
    int result;
    const char* stored;  // typeof(v) || ':' || quote(v)
};

class Bindings : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Bindings, StoreWhatTheShellReadsBack) {
    ScratchFolder folder;
    const std::string path = folder.file("bind.db");
    Database database;
    database.open(path.c_str(), 0);
    // The column has no declared type, so SQLite converts nothing and typeof() shows the type that
    // was bound.
    database.execute("CREATE TABLE t(v)");
    Statement insert(database, "INSERT INTO t VALUES(:value)");
    EXPECT_EQ(GetParam().bind(insert), GetParam().result);
    insert.execute();
    EXPECT_EQ(sqliteShell(path, "SELECT typeof(v) || ':' || quote(v) FROM t"), GetParam().stored);
}

// quote() doubles the apostrophe in O'Neil and writes blobs in hex. 1 << 40 needs more than 32
// bits and must come back as 1099511627776. The empty text and the empty blob carry null data
// pointers, yet must be stored as empty values, not as NULL. The statement has one parameter,
// :value, so the name :other and the index 2 are refused with kRange, and an unbound parameter is
// stored as NULL.
INSTANTIATE_TEST_SUITE_P(
    Statement, Bindings,
    ::testing::Values(
        BindingCase{"IntByIndex", [](Statement& s) { return s.bindInt(1, -7); }, 0, "integer:-7"},
        BindingCase{"IntByName", [](Statement& s) { return s.bindInt(":value", 7); }, 0, "integer:7"},
        BindingCase{"Int64", [](Statement& s) { return s.bindInt64(1, 1LL << 40); }, 0,
                    "integer:1099511627776"},
        BindingCase{"TextWithQuote", [](Statement& s) { return s.bindText(":value", "O'Neil"); }, 0,
                    "text:'O''Neil'"},
        BindingCase{"EmptyTextIsNotNull", [](Statement& s) { return s.bindText(1, std::string_view()); }, 0,
                    "text:''"},
        BindingCase{"BlobByName",
                    [](Statement& s) {
                        // The length must be given, because the first byte is zero and would end a
                        // C string at once.
                        return s.bindBlob(":value", bytesOf({"\0\xff", 2}));
                    },
                    0, "blob:X'00FF'"},
        BindingCase{"EmptyBlobIsNotNull", [](Statement& s) { return s.bindBlob(":value", {}); }, 0,
                    "blob:X''"},
        BindingCase{"TextValue", [](Statement& s) { return s.bindValue(1, SqlValue(std::string("v"))); }, 0,
                    "text:'v'"},
        BindingCase{"IntegerValue", [](Statement& s) { return s.bindValue(1, SqlValue(std::int64_t{-1})); },
                    0, "integer:-1"},
        BindingCase{"UnknownNameLeavesNull", [](Statement& s) { return s.bindInt(":other", 1); }, kRange,
                    "null:NULL"},
        BindingCase{"IndexOutOfRangeLeavesNull", [](Statement& s) { return s.bindInt(2, 1); }, kRange,
                    "null:NULL"}),
    caseName<BindingCase>);

// The shell's ALTER TABLE makes the prepared statement stale. SQLite compiles it again at the step
// and keeps the binding, so the row gets the bound 5 and the new column's default 7.
TEST_F(DatabaseTest, PreparedStatementSurvivesASchemaChangeByAnotherConnection) {
    _database.execute("CREATE TABLE t(a)");
    Statement insert(_database, "INSERT INTO t(a) VALUES(?)");
    insert.bindInt(1, 5);
    sqliteShell(_path, "ALTER TABLE t ADD COLUMN b DEFAULT 7");
    insert.execute();
    EXPECT_EQ(sqliteShell(_path, "SELECT a || ',' || b FROM t"), "5,7");
}

// ---- row sets

TEST_F(DatabaseTest, RowSetAnswersFalseAfterTheLastRowAndStaysPrepared) {
    _database.execute("CREATE TABLE t(n); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
    RowSet rows(_database, "SELECT n FROM t ORDER BY n");
    std::vector<int> read;
    while (rows.next()) {
        read.push_back(rows.getInt(0));
    }
    EXPECT_EQ(read, (std::vector<int>{1, 2}));
    // SQLite starts a finished statement over when it is stepped again, so the end has to be
    // remembered outside it.
    EXPECT_FALSE(rows.next());  // not a second round
    EXPECT_TRUE(rows.isPrepared());
    rows.finalize();
    EXPECT_FALSE(rows.isPrepared());
}

TEST_F(DatabaseTest, RowSetReadsColumnsAndNullsAsEmptyValues) {
    _database.execute("CREATE TABLE t(i INTEGER, big INTEGER, s TEXT, b BLOB, missing TEXT)");
    Statement insert(_database, "INSERT INTO t VALUES(?, ?, ?, ?, NULL)");
    insert.bindInt(1, -3);
    // Too large for 32 bits, so a value cut short on the way in or out would be noticed.
    insert.bindInt64(2, -(1LL << 50));
    insert.bindText(3, "Ünïcode");
    insert.bindBlob(4, bytesOf({"\0a\0", 3}));
    insert.execute();

    RowSet rows(_database);
    rows.query("SELECT * FROM t");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.columnCount(), 5);
    EXPECT_STREQ(rows.columnName(2), "s");
    EXPECT_EQ(rows.getInt(0), -3);
    EXPECT_EQ(rows.getInt64(1), -(1LL << 50));
    EXPECT_STREQ(rows.getText(2), "Ünïcode");
    // Seven characters but nine bytes: Ü and ï take two bytes each in UTF-8.
    EXPECT_EQ(rows.getBytes(2), 9);
    const auto blob = rows.getBlob(3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), blob.size()), std::string("\0a\0", 3));
    // A NULL column answers an empty string and never a null pointer, so callers may use the text
    // without a check.
    ASSERT_NE(rows.getText(4), nullptr);
    EXPECT_STREQ(rows.getText(4), "");
    EXPECT_TRUE(rows.getBlob(4).empty());
    EXPECT_STREQ(rows.getText(9), "");  // no such column
    EXPECT_FALSE(rows.next());
}

TEST_F(DatabaseTest, RowSetStepFailureFinalizesAndReportsTheError) {
    // The inner value is the smallest 64-bit integer, whose absolute value does not fit in 64
    // bits. The text compiles without complaint, so the error comes only at the step.
    RowSet rows(_database, "SELECT abs(-9223372036854775807 - 1)");
    try {
        rows.next();
        FAIL();
    } catch (const DatabaseException& e) {
        EXPECT_EQ(e.getCode(), kError);
        EXPECT_STREQ(e.getMessage(), "integer overflow");
        EXPECT_NE(std::string(e.getFunction()).find("RowSet::next"), std::string::npos);
    }
    EXPECT_FALSE(rows.isPrepared());
    // query() prepares anew, so a row set finalized by an error can be used again.
    rows.query("SELECT 'again'");
    ASSERT_TRUE(rows.next());
    EXPECT_STREQ(rows.getText(0), "again");
}

TEST_F(DatabaseTest, RowSetBindsItsParameters) {
    _database.execute("CREATE TABLE t(n, s); INSERT INTO t VALUES(1,'a'); INSERT INTO t VALUES(2,'b');");
    // Both bindings have to act: n > 0 lets both rows through, and s <> 'a' leaves only 'b'. With
    // either parameter unbound the comparison would be with NULL and give no row.
    RowSet rows(_database, "SELECT s FROM t WHERE n > ? AND s <> ?");
    rows.bindInt(1, 0);
    rows.bindText(2, "a");
    ASSERT_TRUE(rows.next());
    EXPECT_STREQ(rows.getText(0), "b");
    EXPECT_FALSE(rows.next());
}

// ---- SQL text made by SQLite's printf

struct FormatCase {
    const char* name;
    const char* pattern;
    const char* argument;
    const char* shellExpression;  // the same formatting done by the shell's printf()
};

class SqlFormatting : public ::testing::TestWithParam<FormatCase> {};

// The expected text comes from the shell's own printf(), so these cases follow SQLite's rules
// instead of a copy of them.
TEST_P(SqlFormatting, EqualsTheShellsPrintf) {
    const FormatCase& c = GetParam();
    const FormatableSQL sql(c.pattern, c.argument);
    EXPECT_EQ(sql.text(), sqliteShell(":memory:", std::string("SELECT ") + c.shellExpression));
}

// %Q adds the surrounding quotes and doubles those inside, and turns a null pointer into the bare
// word NULL. %q only doubles, %w doubles double quotes for identifiers, and %s copies the text as
// it is.
INSTANTIATE_TEST_SUITE_P(
    FormatableSQL, SqlFormatting,
    ::testing::Values(FormatCase{"QuotedText", "%Q", "O'Neil", "printf('%Q','O''Neil')"},
                      FormatCase{"QuotedNull", "%Q", nullptr, "printf('%Q',NULL)"},
                      FormatCase{"DoubledQuotes", "%q", "it's 'x'", "printf('%q','it''s ''x''')"},
                      FormatCase{"Identifier", "\"%w\"", "a\"b", "printf('\"%w\"','a\"b')"},
                      FormatCase{"PlainText", "%s!", "O'Neil", "printf('%s!','O''Neil')"}),
    caseName<FormatCase>);

TEST_F(DatabaseTest, FormattedInsertStoresTheTextUnchanged) {
    _database.execute("CREATE TABLE t(name)");
    FormatableSQL sql("INSERT INTO t VALUES(%Q)", "O'Neil");
    EXPECT_STREQ(sql.text(), "INSERT INTO t VALUES('O''Neil')");
    _database.execute(sql.text());
    // format() replaces the text made before. The quote at the start of the argument is doubled,
    // so the whole of it stays one literal, and || joins the 7 to its end.
    sql.format("INSERT INTO t VALUES(%Q || %d)", "'); DROP TABLE t; --", 7);
    _database.execute(sql.text());
    EXPECT_EQ(sqliteShell(_path, "SELECT group_concat(name, '|') FROM t"), "O'Neil|'); DROP TABLE t; --7");
}

TEST(FormatableSQL, IsATextSinkForOtherObjects) {
    FormatableSQL sink;
    EXPECT_STREQ(sink.text(), "");
    // The apostrophe in the message must pass through unchanged: an object written into the sink
    // is plain text and is not quoted for SQL.
    const Exception e("X", "..\\a", 7, "f", 3, "it's");
    EXPECT_STREQ(e.formatTo(sink), "X: it's\tat f(..\\a:7)");
}

}  // namespace
}  // namespace foundation
