#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"

// The backup dialogs' rules without a window: when Start may be pressed, the MP4 dialog's camera
// mask, and the storage-format dialog's camera caption.
namespace dialogs {

// What the Start button is decided on. A dialog without a camera drop list passes its check.
struct BackupFields {
    std::string_view path;
    bool hasDropList = false;
    int dropIndex = -1;  // -1 for no selection
    foundation::DateTime from;
    foundation::DateTime to;
    std::uint32_t channelMask = 0;
};

// A path, a camera where there is a drop list, from not after to, and a camera in the mask.
bool validateBackup(const BackupFields& fields);

// Camera index + 1's bit; 0 for no selection or an index beyond 32 cameras.
std::uint32_t mp4ChannelMask(int selectedIndex);

// Cameras 1 to 64 as runs: "%d" for one, "%d,%d" for two, "%d~%d" for three or more, runs
// separated by ","; "" for none.
std::string cameraListText(const foundation::BitMask<8>& mask);

}  // namespace dialogs
