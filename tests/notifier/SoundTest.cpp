// The event sound on OpenAL's null back end (no host sound device is touched): a good file
// sounds, a missing or bad one is silence, and without a device nothing fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/audio/OpenAlOutput.h"
#include "notifier/qt/OpenAlEventSound.h"

namespace notifier {
namespace {

class EventSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("notifier-sound-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Ten seconds of 8 kHz mono silence, written by python3's wave module.
    void writeWave(const std::filesystem::path& path) const {
        const std::string script = std::string(TORVO_PYTHON3) +
                                   " -c \"import wave,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(1); "
                                   "w.setsampwidth(2); w.setframerate(8000); w.writeframes(bytes(160000)); "
                                   "w.close()\" '" +
                                   path.string() + "'";
        ASSERT_EQ(std::system(script.c_str()), 0);
    }

    std::filesystem::path folder;
};

TEST_F(EventSoundTest, AGoodFileSoundsAndABadOneIsSilence) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (drivers == nullptr || std::string(drivers) != "null") {
        GTEST_SKIP() << "runs on OpenAL's null back end (ALSOFT_DRIVERS=null), as ctest sets it";
    }
    codec::OpenAlOutput output;
    ASSERT_TRUE(output.hasDevice());
    const auto file = folder / "Callback2.wav";
    OpenAlEventSound sound(file);
    ASSERT_TRUE(sound.hasSource());

    sound.play();  // missing: silence, no exception
    EXPECT_FALSE(sound.playing());

    writeWave(file);
    sound.play();
    EXPECT_TRUE(sound.playing());
    sound.play();  // stop, then play again
    EXPECT_TRUE(sound.playing());

    std::ofstream(file, std::ios::trunc) << "RIFF....WAVEjunk";
    sound.play();  // a bad file is refused before anything is stopped
    EXPECT_TRUE(sound.playing());
}

TEST(EventSoundWithoutDevice, NothingFails) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (drivers == nullptr || std::string(drivers) != "nosuch") {
        GTEST_SKIP() << "runs without a device (ALSOFT_DRIVERS=nosuch), as ctest sets it";
    }
    codec::OpenAlOutput output;
    EXPECT_FALSE(output.hasDevice());
    OpenAlEventSound sound("/nonexistent/Callback2.wav");
    EXPECT_FALSE(sound.hasSource());
    sound.play();
    EXPECT_FALSE(sound.playing());
}

}  // namespace
}  // namespace notifier
