#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

// Where a test binary's OpenAL plays: the machine's device, or the null device where the code
// under test opens one and nobody listens.
enum class Sound { Device, NullDevice };

// The Qt application of a test binary (QCoreApplication, QGuiApplication or, where its tests show
// widgets, QApplication) on the offscreen platform, so that no test needs a display. It lives
// from before the first test to after the last; a binary registers one (gtest owns the
// environments it is given).
template <class Application>
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(Sound sound = Sound::Device) : _sound(sound) {}

    void SetUp() override {
        // A run under a real X server names its platform (xcb); every other run is offscreen.
        const char* platform = std::getenv("TORVO_TEST_QPA_PLATFORM");
        setenv("QT_QPA_PLATFORM", platform != nullptr ? platform : "offscreen", 1);
        if (_sound == Sound::NullDevice) {
            setenv("ALSOFT_DRIVERS", "null", 1);
        }
        _application = std::make_unique<Application>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    Sound _sound;
    int _argc = 1;
    char _name[16] = "torvo_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<Application> _application;
};

}  // namespace testsupport
