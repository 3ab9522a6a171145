#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace screen::testing {

// The Qt application of a test binary, on the offscreen platform so that no test needs a
// display. It lives from before the first test to after the last.
class QtTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        _application = std::make_unique<QGuiApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[16] = "screen_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QGuiApplication> _application;
};

// gtest owns the environments it is given.
inline ::testing::Environment* const qtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace screen::testing
