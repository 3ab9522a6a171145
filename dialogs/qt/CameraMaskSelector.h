#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "dialogs/CameraMaskModel.h"

class QCheckBox;
class QScrollArea;

namespace app {
class StringTable;
}

namespace dialogs {

// The pop-up in which the operator ticks cameras: "IDS_ALL" and "CAM1" ... "CAMc" in two
// columns, 16 pixels a row, scrolling when they do not fit. It keeps a 64-camera mask for as long
// as it lives, tells its owner after every change, and hides when a click lands outside it.
class CameraMaskSelector final : public QWidget {
public:
    static constexpr int kWidthUnits = 192;
    static constexpr int kHeightUnits = 88;

    // texts must outlive the selector; the count is clamped to 0..64.
    CameraMaskSelector(int cameraCount, QWidget* parent, const foundation::BitMask<8>& initialMask,
                       const app::StringTable& texts);

    const foundation::BitMask<8>& mask() const { return _model.mask(); }
    int cameraCount() const { return _model.cameraCount(); }
    // Called after each change of the mask.
    void setMaskListener(std::function<void()> listener) { _listener = std::move(listener); }
    // Item 0 is "IDS_ALL", item n camera n.
    QCheckBox* item(int index) const { return _items.at(static_cast<std::size_t>(index)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onToggled(int index, bool ticked);
    void placeItems();

    CameraMaskModel _model;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    std::vector<QCheckBox*> _items;
    std::function<void()> _listener;
    bool _syncing = false;
};

}  // namespace dialogs
