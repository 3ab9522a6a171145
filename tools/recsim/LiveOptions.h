#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/recsim/LiveWire.h"

// The live service's options and what a test can read back from it (Simulator.h).
namespace recsim {

inline constexpr int kDefaultCameras = 4;
inline constexpr int kMostCameras = 16;
// Audio inputs of a simulated recorder: channel i streams audio when i < min(cameras, 4).
inline constexpr int kAudioInputs = 4;
inline constexpr int kAudioFramesPerSecond = 50;
inline constexpr int kAudioFrameBytes = 320;
// The chunk size the voice-ready record announces.
inline constexpr std::uint32_t kVoiceChunkBytes = 320;

struct LiveOptions {
    // Cameras per recorder, 1 to 16.
    int cameras = kDefaultCameras;
    // The Annex-B stream every camera sends, with its sidecar beside it (make-fixtures.sh);
    // empty: the cameras send no video (records and audio still work).
    std::string streamPath;
    // When not empty, camera c of recorder r sends the stream PREFIX<r * cameras + c + 1>.264
    // (with its sidecar) instead: a stream of its own per camera (make-fixtures.sh cam-solid*).
    std::string cameraStreamPrefix;
    // False: every recorder starts unpaced (the unpaced switch does the same per recorder).
    bool paced = true;
    // Per camera, the first this many access units sent are kept for sentAccessUnits.
    int keptAccessUnits = 0;
    // The wall clock of the frames' dateTime and the GPS sentence; default std::time.
    std::function<std::time_t()> wallClock;
    // Called on the connection's thread as each client record of types 259 to 268 arrives,
    // before it is answered: recorder, type, subtype (0 for 259, 261 and 267), arrival time.
    std::function<void(int recorder, std::uint16_t type, int subtype,
                       std::chrono::steady_clock::time_point at)>
        received;
};

// What one channel of a recorder has sent, over all its live connections.
struct LiveChannelStats {
    std::int64_t videoFrames = 0;  // type 257 kind 0 and faulty frames of this camera
    std::int64_t keyFrames = 0;
    std::int64_t videoBytes = 0;  // coded data bytes, slice tables excluded
    std::int64_t lastVideoId = 0;
    std::int64_t audioFrames = 0;
    // (frame id, switch name) of every spoiled frame.
    std::vector<std::pair<std::int64_t, std::string>> faults;
};

// What the clients of one recorder's live port have sent, over all its connections: counts and
// the last record of each kind.
struct LiveReceived {
    int videoMasks = 0;  // 259
    std::uint32_t videoMask = 0;
    int audioMasks = 0;  // 267
    std::uint32_t audioMask = 0;
    int ptzCommands = 0;  // 260/1
    PtzCommand ptzCommand;
    int presetCommands = 0;  // 260/3
    PresetCommand presetCommand;
    int mediaCapabilities = 0;  // 261, recorded only
    int alarmCommands = 0;      // 263/1
    AlarmEntry alarmCommand;
    int voiceInitiations = 0;  // 268/1
    int voiceFinishes = 0;     // 268/2
    int voiceData = 0;         // 268/3 whose length fits its payload
    int badVoiceData = 0;      // 268/3 whose length does not
    std::int64_t voiceBytes = 0;
    std::vector<std::uint8_t> lastVoiceData;
    int ignored = 0;  // live records of a subtype the recorder does not serve

    // The recorder's state as the commands left it.
    std::array<bool, kMostCameras> alarms{};
    std::array<std::array<std::string, kMostCameras>, kMostCameras> presetLabels;  // [camera][preset]
};

}  // namespace recsim
