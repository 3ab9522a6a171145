#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace screen::testing {

// The widgets' application on the offscreen platform: no test needs a display.
class WidgetsTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        _application = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[16] = "widgets_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _application;
};

inline ::testing::Environment* const widgetsTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetsTestEnvironment);

}  // namespace screen::testing
