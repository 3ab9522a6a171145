/*
 * Decides whether a backup may start and converts camera positions to mask bits and masks to text.
 */
#include "dialogs/BackupChoices.h"

namespace dialogs {

bool validateBackup(const BackupFields& fields) {
    return !fields.path.empty() && (!fields.hasDropList || fields.dropIndex >= 0) &&
           !fields.to.lessThan(fields.from) && fields.channelMask != 0;
}

std::uint32_t mp4ChannelMask(int selectedIndex) {
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined; index
    // 31 still gives 0x80000000.
    return selectedIndex >= 0 && selectedIndex < 32 ? std::uint32_t{1} << selectedIndex : 0;
}

std::string cameraListText(const foundation::BitMask<8>& mask) {
    constexpr int kCameras = static_cast<int>(foundation::BitMask<8>::kBits);
    std::string text;
    int camera = 1;
    while (camera <= kCameras) {
        if (!mask.isSet(static_cast<std::size_t>(camera - 1))) {
            ++camera;
            continue;
        }
        int last = camera;
        // Bit last is camera last + 1, so this looks one camera ahead. Bits 0, 1, 2, 4, 6 and 7
        // give "1~3,5,7,8".
        while (last < kCameras && mask.isSet(static_cast<std::size_t>(last))) {
            ++last;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(camera);
        if (last == camera + 1) {
            text += ',' + std::to_string(last);
        } else if (last > camera + 1) {
            text += '~' + std::to_string(last);
        }
        camera = last + 1;
    }
    return text;
}

}  // namespace dialogs
