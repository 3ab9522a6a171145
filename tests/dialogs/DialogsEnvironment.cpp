// The one Qt application of dialogs_tests, offscreen, and the tests' temporary folders in memory.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/TemporaryFoldersInMemory.h"

namespace {

::testing::Environment* const folders =
    ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryFoldersInMemory);
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

}  // namespace
