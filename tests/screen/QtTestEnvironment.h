#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "tests/support/QtApplicationEnvironment.h"

namespace screen::testing {

// The Qt application of a screen test binary.
inline ::testing::Environment* const qtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QGuiApplication>);

}  // namespace screen::testing
