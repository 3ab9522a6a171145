/*
 * Keeps a tick list and a camera bit mask in step. The constructor fills the ticks from the mask,
 * and setTicked writes each accepted camera change to both.
 */
#include "dialogs/CameraMaskModel.h"

#include <algorithm>

namespace dialogs {

CameraMaskModel::CameraMaskModel(int cameraCount, const foundation::BitMask<8>& initialMask)
    : _cameraCount(std::clamp(cameraCount, 0, kMaxCameras)),
      _mask(initialMask),
      _ticked(static_cast<std::size_t>(_cameraCount + 1), false) {
    for (int camera = 1; camera <= _cameraCount; ++camera) {
        _ticked[static_cast<std::size_t>(camera)] = _mask.isSet(static_cast<std::size_t>(camera - 1));
    }
}

bool CameraMaskModel::isTicked(int item) const {
    return item >= 0 && item < itemCount() && _ticked[static_cast<std::size_t>(item)];
}

bool CameraMaskModel::setTicked(int item, bool ticked) {
    if (item < 0 || item >= itemCount() || isTicked(item) == ticked) {
        return false;
    }
    _ticked[static_cast<std::size_t>(item)] = ticked;
    if (item == 0) {
        for (int camera = 1; camera <= _cameraCount; ++camera) {
            // The nested call skips cameras already in the wanted state; their bits already agree.
            setTicked(camera, ticked);
        }
        return true;
    }
    if (ticked) {
        _mask.set(static_cast<std::size_t>(item - 1));
    } else {
        _mask.clear(static_cast<std::size_t>(item - 1));
    }
    return true;
}

ItemPlace cameraItemPlace(int item, int cameraCount, int width) {
    // With 5 cameras leftItems is 3: items 0 to 2 go left, and item 3 opens the right column at y
    // 16, level with camera 1.
    const int leftItems = cameraCount / 2 + 1;
    if (item < leftItems) {
        return {0, CameraMaskModel::kRowHeight * item};
    }
    return {width / 2, CameraMaskModel::kRowHeight * (item - leftItems + 1)};
}

}  // namespace dialogs
