#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// A play start waiting for its first decoded picture, which becomes the preview of the
// host's PlaybackPlayStarted event.
struct PlayStartNotice {
    std::int32_t handle = -1;  // the playback session
    std::int32_t playType = 0;
    // The session's site as it was when the play started.
    std::string siteName;
    std::string address;
    std::string siteId;
};

}  // namespace velmora
