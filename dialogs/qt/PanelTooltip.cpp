/*
 * Shows one floating label on behalf of many child widgets by watching their events. addTool
 * records a child's text and installs the filter; eventFilter then keeps the child under the
 * pointer in _current, and showFor puts that child's text on screen. setToolText writes to the
 * same map, so a tip that is already showing changes in place.
 */
#include "dialogs/qt/PanelTooltip.h"

#include <QCursor>
#include <QEnterEvent>
#include <QEvent>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/PaintableWnd.h"

namespace dialogs {

namespace {
// Below and right of the pointer, as system tooltips sit.
constexpr QPoint kOffset(2, 18);
}  // namespace

PanelTooltip::PanelTooltip(const app::Lnf* lnf) : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(1, 2, 1, 2);
    setAutoFillBackground(true);
    if (lnf != nullptr) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window,
                         app::gdiColor(lnf->getColor(app::lnf_ids::colors::kWindowBackground)));
        colours.setColor(QPalette::WindowText,
                         app::gdiColor(lnf->getColor(app::lnf_ids::colors::kWindowText)));
        setPalette(colours);
    }
}

void PanelTooltip::addTool(QWidget* child, const QString& text) {
    _texts[child] = text;
    child->installEventFilter(this);
    // The map is keyed by raw pointers, so the entry goes with its child; a later widget at the
    // same address would otherwise inherit the text.
    QObject::connect(child, &QObject::destroyed, this, [this, child] { _texts.erase(child); });
}

void PanelTooltip::setToolText(QWidget* child, const QString& text) {
    _texts[child] = text;
    if (_current == child) {
        showFor(child);
    }
}

QString PanelTooltip::toolText(QWidget* child) const {
    const auto found = _texts.find(child);
    return found == _texts.end() ? QString() : found->second;
}

bool PanelTooltip::eventFilter(QObject* watched, QEvent* event) {
    auto* child = qobject_cast<QWidget*>(watched);
    if (child != nullptr && _texts.contains(child)) {
        if (event->type() == QEvent::Enter) {
            _current = child;
            move(static_cast<QEnterEvent*>(event)->globalPosition().toPoint() + kOffset);
            showFor(child);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            // A leave or hide from a child that is no longer current is ignored, so it cannot take
            // down the tip of the child entered since.
            if (_current == child) {
                _current = nullptr;
                hide();
            }
        }
    }
    // Events are only observed here; the base's answer is returned so that the child still handles
    // them.
    return QLabel::eventFilter(watched, event);
}

void PanelTooltip::showFor(QWidget* child) {
    const QString text = toolText(child);
    // An empty text also takes down a tip already on screen, as when setToolText clears the
    // current child's text.
    if (text.isEmpty()) {
        hide();
        return;
    }
    setText(text);
    adjustSize();
    show();
}

}  // namespace dialogs
