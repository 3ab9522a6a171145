// The one Qt application of monitor_tests, offscreen, and the tests' temporary folders in memory.
#include <QApplication>

#include "app/Authorizer.h"
#include "app/PasswordHash.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/TemporaryFoldersInMemory.h"

namespace {

// The authorizer leaves the user table's listeners when it goes, and the process's objects go in
// the order they were made: made before the user table, it goes while the table still lives.
// Every window test makes the first run's administrator and logs in; at the interactive cost the
// two hashes were most of a test's time (the tables' own tests check the real cost).
class AuthorizerFirst final : public ::testing::Environment {
public:
    void SetUp() override {
        app::PasswordCost::setProcessDefault(app::PasswordCost::minimum());
        app::Authorizer::getInstance();
    }
};

::testing::Environment* const folders =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryFoldersInMemory);
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);
::testing::Environment* const authorizer = ::testing::AddGlobalTestEnvironment(new AuthorizerFirst);

}  // namespace
