// The process services (codec back ends, the sound device) kept started for a whole test
// program. Every control starts them with the first user and stops them with the last, which
// in a program of one control per test means once per test: under a sanitizer most of a short
// test's time. Programs whose tests do not look at the services' start and stop keep one use
// for their whole run; how the services start and stop is tested in control_threads_test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "control/ProcessServices.h"
#include "tests/control/ControlFakes.h"

namespace velmora::testing {

class ProcessServicesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { _use.emplace(); }
    void TearDown() override { _use.reset(); }

private:
    std::optional<ProcessServicesUse> _use;
};

// Registers the environment after the control tests' own (ControlFakes.h), which chooses the
// sound device the services open. Called once per program, from a namespace-scope constant.
inline ::testing::Environment* keepProcessServicesForTheProgram() {
    return ::testing::AddGlobalTestEnvironment(new ProcessServicesEnvironment);
}

}  // namespace velmora::testing
