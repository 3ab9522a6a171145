/*
 * Checks how exceptions are built, copied and rendered to text, and how trace lines reach an
 * installed sink. The exception tests compare the getters with the one line that formatTo()
 * writes, whose parts are name, message, function and place. The trace tests share one
 * process-wide sink, so each of them depends on none being left installed by an earlier test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/UniqueID.h"
#include "tests/support/TraceCapture.h"

namespace foundation {
namespace {

// The sink is local, so its text is copied into the returned string before the sink is gone.
std::string formatted(const IStringConvertable& value) {
    FormatableString sink;
    return value.formatTo(sink);
}

TEST(Exception, RendersNameMessageFunctionAndPlace) {
    // The arguments are name, file, line, function, code and message. The code 3 is not part of
    // the rendered text.
    const Exception e("X", "..\\a", 7, "f", 3, "boom");
    EXPECT_EQ(formatted(e), "X: boom\tat f(..\\a:7)");
    EXPECT_EQ(e.getCode(), 3);
    EXPECT_STREQ(e.getName(), "X");
    EXPECT_STREQ(e.getMessage(), "boom");
}

TEST(Exception, MessageOnlyLeavesTheOtherTextsEmpty) {
    const Exception e("only this");
    // The separators stay even when the texts between them are empty and the line is 0.
    EXPECT_EQ(formatted(e), ": only this\tat (:0)");
    EXPECT_EQ(e.getCode(), 0);
}

void throwingFunction(int value) {
    // No place is passed here: file, line and function are recorded where the exception is made.
    throw Exception("Exception", value, "from here");
}

TEST(Exception, ThrowSiteRecordsItsRelativePathLineAndFullSignature) {
    try {
        throwingFunction(5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getSourceFile(), "tests/foundation/ExceptionTest.cpp");
        // Only a positive line is asked for, so edits above do not break the test.
        EXPECT_GT(e.getLine(), 0);
        // {anonymous} is how GCC spells an unnamed namespace in a signature.
        EXPECT_EQ(std::string(e.getFunction()), "void foundation::{anonymous}::throwingFunction(int)");
        EXPECT_EQ(e.getCode(), 5);
    }
}

TEST(Exception, SystemExceptionCarriesErrnoAndItsText) {
    // The default constructor reads errno, so nothing that could change it may come between these
    // two lines.
    errno = ENOENT;
    const SystemException fromErrno;
    EXPECT_EQ(fromErrno.getCode(), ENOENT);
    EXPECT_STREQ(fromErrno.getMessage(), std::strerror(ENOENT));
    EXPECT_STREQ(fromErrno.getName(), "SystemException");

    const SystemException given(EACCES);
    EXPECT_EQ(given.getCode(), EACCES);
    EXPECT_STREQ(given.getMessage(), std::strerror(EACCES));

    const SystemException unknown(987654);
    // The wording for an unknown number belongs to the C library, so only the number itself is
    // looked for.
    EXPECT_NE(std::string(unknown.getMessage()).find("987654"), std::string::npos);
}

TEST(Exception, CopyOfSystemExceptionOutlivesTheOriginal) {
    auto original = std::make_unique<SystemException>(ENOSPC);
    const SystemException copy = *original;
    // Once the original is freed, the copy can answer only from text it owns.
    original.reset();
    EXPECT_STREQ(copy.getMessage(), std::strerror(ENOSPC));
    EXPECT_NE(formatted(copy).find(std::strerror(ENOSPC)), std::string::npos);
}

TEST(Exception, StandardAndUnknownExceptionsHaveFixedLocations) {
    const StandardException standard(std::runtime_error("disk on fire"));
    // No "at" part follows here, although the getters below do answer a fixed file and function.
    EXPECT_EQ(formatted(standard), "UnknownException: disk on fire");
    EXPECT_EQ(standard.getCode(), 0);
    EXPECT_STREQ(standard.getSourceFile(), "unknown_file");
    EXPECT_STREQ(standard.getFunction(), "unknown_function");

    const UnknownException unknown;
    EXPECT_EQ(formatted(unknown), "UnknownException");
    EXPECT_EQ(unknown.getCode(), 0);
    EXPECT_STREQ(unknown.getMessage(), "unknown_message");
}

TEST(Exception, FixedMessagesOfTheFoundationClasses) {
    const LogUpdatedException updated;
    EXPECT_STREQ(updated.getName(), "LogUpdatedException");
    EXPECT_STREQ(updated.getMessage(), "log updated");
    EXPECT_EQ(updated.getCode(), 0);

    const AssertionFailException assertion("..\\pager\\Page", 12, "void Page::check()", "count <= 10");
    EXPECT_EQ(formatted(assertion),
              "AssertionFailException: count <= 10\tat void Page::check()(..\\pager\\Page:12)");
}

TEST(Exception, ExceptionsCaughtAsTheBaseKeepTheirText) {
    try {
        throw SystemException(EEXIST);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessage(), std::strerror(EEXIST));
        EXPECT_EQ(e.getCode(), EEXIST);
    }
}

// ---- debug trace

TEST(Trace, NothingIsWrittenWithoutASink) {
    // setTraceSink() answers the sink it replaces, so this also shows that no earlier test left
    // one installed.
    ASSERT_EQ(setTraceSink(nullptr), nullptr);
    tracePrint("dropped %d", 1);  // must not crash
}

TEST(Trace, LinesReachTheInstalledSink) {
    testing::TraceCapture capture;
    tracePrint("warning %s", "one");
    tracePrintf("thread %u started", 42u);
    const Exception e("X", "src", 1, "g()", 0, "bad");
    traceObject(&e);
    traceObject(nullptr);
    const UniqueID id("00112233-4455-6677-8899-aabbccddeeff");
    traceObject(&id);
    // Five calls give four lines, because the null object adds none.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"warning one", "thread 42 started", "X: bad\tat g()(src:1)",
                                        "00112233-4455-6677-8899-aabbccddeeff"}));
}

}  // namespace
}  // namespace foundation
