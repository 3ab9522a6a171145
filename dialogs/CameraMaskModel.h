#pragma once

#include <vector>

#include "foundation/BitMask.h"

// The camera mask selector without a window: item 0 is "all cameras", item n camera n; the
// 64-camera mask and where each item stands in the pop-up's two columns.
namespace dialogs {

class CameraMaskModel {
public:
    static constexpr int kMaxCameras = 64;
    static constexpr int kRowHeight = 16;

    // The count is clamped to 0..64; a camera item starts ticked when its bit is set, the all
    // item unticked. Bits beyond the count are kept as given.
    CameraMaskModel(int cameraCount, const foundation::BitMask<8>& initialMask);

    int cameraCount() const { return _cameraCount; }
    int itemCount() const { return _cameraCount + 1; }
    const foundation::BitMask<8>& mask() const { return _mask; }
    bool isTicked(int item) const;

    // Ticking the all item ticks every camera and sets their bits, unticking it clears them; a
    // camera item changes only its own bit (the all item stays as it was). Answers whether the
    // tick changed: an item outside the list or ticked as it was changes nothing.
    bool setTicked(int item, bool ticked);

private:
    int _cameraCount;
    foundation::BitMask<8> _mask;
    std::vector<bool> _ticked;
};

struct ItemPlace {
    int x = 0;
    int y = 0;
    bool operator==(const ItemPlace&) const = default;
};

// Items 0 to count / 2 in the left column at 16 pixels a row, the rest in the right column (at
// half the width) from the first camera's row down.
ItemPlace cameraItemPlace(int item, int cameraCount, int width);

}  // namespace dialogs
