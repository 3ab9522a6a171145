// The one Qt application of dialogs_tests, offscreen.
#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

}  // namespace
