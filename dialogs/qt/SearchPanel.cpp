/*
 * Provides the common frame of a search panel: background, snapshot box, close button, settings
 * listener and the routing of child events. The constructor only stores its parameters; create
 * builds the window and its children and starts listening for setting changes. Painting runs from
 * the background through the derived panel's texts to the children. Commands and notices from
 * children arrive as events and go on to the derived panel, except the close command, which is
 * posted to the main window.
 */
#include "dialogs/qt/SearchPanel.h"

#include <QImage>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/ControlEvents.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/PanelLook.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace dialogs {

namespace lnf_ids = app::lnf_ids;

SearchPanel::SearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                         app::Setup& setup, std::array<int, 3> background, int closeBit, QRect snapshotRect)
    : _loop(loop),
      _lnf(lnf),
      _texts(texts),
      _setup(setup),
      _background(background),
      _closeBit(closeBit),
      _snapshotRect(snapshotRect),
      _tooltip(lnf) {}

// Leaves the listeners only if create joined them, so a panel that was never created can be
// destroyed too.
SearchPanel::~SearchPanel() {
    if (_listening) {
        _setup.removeListener(this);
    }
}

// Must run once, before the panel is used: each call would add the children and the listener
// again. The window is made first because the children take it as their parent.
void SearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    createWindow(parent, id, QRect(x, y, width, height));
    app::LnfStyle snapshotStyle;
    if (_lnf != nullptr) {
        snapshotStyle.color(1) = _lnf->getColor(lnf_ids::colors::kSnapshotFill);
        snapshotStyle.color(2) = _lnf->getColor(lnf_ids::colors::kSnapshotOutline);
    }
    _snapshotBox.create(_snapshotRect.x(), _snapshotRect.y(), _snapshotRect.width(), _snapshotRect.height(),
                        this, kSnapshotBoxId, snapshotStyle);
    // The list holds plain pointers to members of the panel; it owns nothing.
    addChild(&_snapshotBox);
    _closeButton.create(1, 3, this, kCloseButtonId, buttonStyle(lnf_ids::images::kSearchCloseFirst));
    addChild(&_closeButton);
    _setup.addListener(this);
    _listening = true;
    _created = true;
}

app::LnfStyle SearchPanel::buttonStyle(int firstImage) const {
    return imageButtonStyle(_lnf, firstImage);
}

// Repaints at once, whereas setSnapshot only schedules its painting.
void SearchPanel::clearSnapshot() {
    _snapshotBox.setImage(nullptr);
    _snapshotBox.repaint();
}

void SearchPanel::bringToTop() {
    raise();
    show();
    repaint();
}

// Empty bytes skip the decoder and end like undecodable ones, with no picture, so an old snapshot
// never stays behind a failed one.
void SearchPanel::setSnapshot(std::vector<std::uint8_t> encoded) {
    QImage picture;
    if (!encoded.empty() && picture.loadFromData(encoded.data(), static_cast<int>(encoded.size()))) {
        _snapshotBox.setImage(&picture);
    } else {
        _snapshotBox.setImage(nullptr);
    }
    _snapshotBox.update();
    update();
}

void SearchPanel::onSetupChanged(int flags) {
    // The flags are a bit set, so other changes may come along: 0x20001 re-texts the panel, 0x1
    // alone does not.
    if ((flags & kLanguageChanged) != 0) {
        retext();
        update();
    }
}

QString SearchPanel::text(std::string_view key) const {
    return languageText(_texts, key);
}

void SearchPanel::notifyParent(int code) {
    app::sendNotify(this, controlId(), code);
}

void SearchPanel::paint(QPainter& painter) {
    if (_lnf != nullptr) {
        // A missing background image is skipped: its area keeps the buffer's opaque black.
        const QImage* left = _lnf->getImage(_background[0]);
        const QImage* middle = _lnf->getImage(_background[1]);
        const QImage* right = _lnf->getImage(_background[2]);
        // The left image sets the height of all three parts; without it the panel's own height is
        // used. A missing side image counts as width 0, so the middle takes over its area.
        const int imageHeight = left != nullptr ? left->height() : height();
        const int leftWidth = left != nullptr ? left->width() : 0;
        const int rightWidth = right != nullptr ? right->width() : 0;
        app::drawBitmap(painter, left, QRect(0, 0, leftWidth, imageHeight));
        // The middle fills what the sides leave: in a panel 1000 wide with sides of 20 and 30 it
        // starts at 20 and is 950 wide, and the right part starts at 970.
        app::drawBitmap(painter, middle, QRect(leftWidth, 0, width() - leftWidth - rightWidth, imageHeight));
        app::drawBitmap(painter, right, QRect(width() - rightWidth, 0, rightWidth, imageHeight));
    }
    paintTexts(painter);
    paintChildren(painter, _children);
}

void SearchPanel::paintEvent(QPaintEvent* /*event*/) {
    const QColor black(Qt::black);
    paintBuffered(&black);
}

bool SearchPanel::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        const int id = static_cast<app::CommandEvent*>(event)->id();
        if (id == kCloseButtonId) {
            // The panel does not hide itself; it only posts the request, with its bit saying which
            // panel is meant.
            _loop.post(static_cast<std::uint32_t>(monitor::MainMessage::hideSearchPanels), _closeBit, 0);
        } else {
            onCommand(id);
        }
        return true;
    }
    if (event->type() == app::NotifyEvent::eventType()) {
        // The event type was checked just above, which is what makes this static cast valid.
        const auto* notice = static_cast<app::NotifyEvent*>(event);
        onChildNotify(notice->id(), notice->code());
        return true;
    }
    return PaintableWnd::event(event);
}

}  // namespace dialogs
