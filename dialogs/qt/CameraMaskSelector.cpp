#include "dialogs/qt/CameraMaskSelector.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "app/ui/DialogUnits.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/LabelFit.h"

namespace dialogs {

CameraMaskSelector::CameraMaskSelector(int cameraCount, QWidget* parent,
                                       const foundation::BitMask<8>& initialMask,
                                       const app::StringTable& texts)
    : QWidget(parent, Qt::Popup), _model(cameraCount, initialMask) {
    const QFont templateFont(QStringLiteral("Tahoma"), 9);
    setFont(templateFont);
    resize(app::DialogUnits(templateFont).toPixels(QSize(kWidthUnits, kHeightUnits)));
    _scroll = new QScrollArea(this);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget;
    _scroll->setWidget(_content);
    for (int index = 0; index < _model.itemCount(); ++index) {
        const QString text = index == 0 ? languageText(texts, "IDS_ALL") : QStringLiteral("CAM%1").arg(index);
        auto* box = new QCheckBox(text, _content);
        box->setChecked(_model.isTicked(index));
        connect(box, &QCheckBox::toggled, this, [this, index](bool ticked) { onToggled(index, ticked); });
        _items.push_back(box);
    }
    // The template's size is a floor: two columns of whole texts in the font really used, and
    // room for the scroll bar, whatever the font set stands in for the template's font.
    int widest = 0;
    for (const QCheckBox* box : _items)
        widest = std::max(widest, textWidthNeeded(*box));
    const int needed =
        2 * widest + _scroll->verticalScrollBar()->sizeHint().width() + 2 * _scroll->frameWidth();
    setMinimumWidth(needed);
    if (needed > width())
        resize(needed, height());
    placeItems();
}

void CameraMaskSelector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeItems();
}

void CameraMaskSelector::placeItems() {
    _scroll->setGeometry(rect());
    const int rows = _model.cameraCount() / 2 + 1;
    const int height = CameraMaskModel::kRowHeight * rows;
    // From the area's own size: its viewport follows only once the area has been laid out.
    const int frame = 2 * _scroll->frameWidth();
    const int width =
        _scroll->width() - frame -
        (height > _scroll->height() - frame ? _scroll->verticalScrollBar()->sizeHint().width() : 0);
    _content->resize(width, height);
    for (int index = 0; index < _model.itemCount(); ++index) {
        const ItemPlace place = cameraItemPlace(index, _model.cameraCount(), width);
        _items[static_cast<std::size_t>(index)]->setGeometry(place.x, place.y, width / 2,
                                                             CameraMaskModel::kRowHeight);
    }
}

void CameraMaskSelector::onToggled(int index, bool ticked) {
    if (_syncing || !_model.setTicked(index, ticked)) {
        return;
    }
    // The all item's change reaches the camera items: their boxes follow the model without
    // each telling the owner again.
    _syncing = true;
    for (int item = 0; item < _model.itemCount(); ++item) {
        _items[static_cast<std::size_t>(item)]->setChecked(_model.isTicked(item));
    }
    _syncing = false;
    if (_listener) {
        _listener();
    }
}

}  // namespace dialogs
