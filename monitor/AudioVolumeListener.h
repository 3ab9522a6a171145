#pragma once

namespace monitor {

// Told of every change the volume pop-up makes: the bar's position (0 to 100) and the mute
// switch, together, as they now stand. Called on the UI thread.
class IAudioVolumeListener {
public:
    virtual ~IAudioVolumeListener() = default;
    virtual void onAudioVolumeChanged(int volume, bool muted) = 0;
};

}  // namespace monitor
