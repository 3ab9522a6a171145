// The event sound on OpenAL's null back end (no host sound device is touched): a good file
// sounds, a missing or bad one is silence, and without a device nothing fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "codec/audio/OpenAlOutput.h"
#include "foundation/thread/Clock.h"
#include "notifier/SoundThrottle.h"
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

// OpenAL's wave back end writes what it plays to the file its configuration names
// (TORVO_WAVE_OUTPUT), as a sound card would play it; python3 reads it back.
TEST(EventSoundWaveOutput, EventsWithinTheIntervalSoundOnce) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    const char* output = std::getenv("TORVO_WAVE_OUTPUT");
    if (drivers == nullptr || std::string(drivers) != "wave" || output == nullptr) {
        GTEST_SKIP() << "runs on OpenAL's wave back end (ALSOFT_DRIVERS=wave), as ctest sets it";
    }
    std::filesystem::remove(output);
    foundation::FakeClock clock(1000);
    foundation::ScopedClock installed(clock);
    {
        codec::OpenAlOutput device;
        ASSERT_TRUE(device.hasDevice());
        // The fixture's 0.3 s tone.
        OpenAlEventSound sound(std::filesystem::path(TORVO_FIXTURES_DIR) / "notifier-app" / "Callback2.wav");
        ASSERT_TRUE(sound.hasSource());
        SoundThrottle throttle;
        // As the window does for each batch: the throttle reads the injected clock.
        const auto event = [&] {
            if (throttle.tryStart(foundation::getTickCount())) {
                sound.play();
            }
        };
        // The tone ends on its own; the wait is for that, the limit only a guard against a hang.
        const auto waitForSilence = [&] {
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (sound.playing()) {
                ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the tone never stopped";
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        event();  // 0 s: sounds
        ASSERT_TRUE(sound.playing());
        waitForSilence();
        clock.advance(1500);
        event();  // 1.5 s: within the interval, silent
        EXPECT_FALSE(sound.playing());
        clock.advance(1000);
        event();  // 2.5 s: sounds again
        EXPECT_TRUE(sound.playing());
        waitForSilence();
    }  // the device closes and the wave file is complete

    // Two 0.3 s tones, not one or three: 10 ms windows louder than a tenth of the tone's peak
    // add up to 0.6 s. OpenAL writes the extensible format, which python3.11's wave module does
    // not read, so the chunks are walked with struct.
    const std::string script =
        std::string(TORVO_PYTHON3) +
        " -c \"import sys,struct,math\n"
        "b=open(sys.argv[1],'rb').read(); assert b[:4]==b'RIFF' and b[8:12]==b'WAVE'\n"
        "at=12; fmt=data=None\n"
        "while at+8<=len(b):\n"
        " tag,size=b[at:at+4],struct.unpack('<I',b[at+4:at+8])[0]; body=b[at+8:at+8+size]\n"
        " fmt=body if tag==b'fmt ' else fmt; data=body if tag==b'data' else data; at+=8+size+(size&1)\n"
        "ch,rate=struct.unpack('<HI',fmt[2:8]); bits=struct.unpack('<H',fmt[14:16])[0]; assert bits==16\n"
        "s=struct.unpack('<%dh' % (len(data)//2), data[:len(data)//2*2])\n"
        "rms=math.sqrt(sum(x*x for x in s)/max(1,len(s)))\n"
        "w=rate*ch//100; win=[s[i:i+w] for i in range(0,len(s)-w+1,w)]\n"
        "loud=sum(1 for x in win if math.sqrt(sum(v*v for v in x)/w)>1200)/100\n"
        "print('rms', rms, 'loud', loud, 's')\n"
        "sys.exit(0 if rms>0 and 0.5<loud<0.75 else 1)\" '" +
        std::string(output) + "'";
    EXPECT_EQ(std::system(script.c_str()), 0) << "the wave output does not hold exactly two tones";
}

}  // namespace
}  // namespace notifier
