#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace screen::testing {

// The widgets' application of a test binary whose tests show widgets.
inline ::testing::Environment* const widgetsTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

}  // namespace screen::testing
