/*
 * Lays out setup dialogs and their pages by reading the current geometry of a reference control,
 * the anchor or the placeholder, which must therefore be in place first.
 */
#include "app/ui/DialogBases.h"

namespace app {

AbstractSetupDialog::AbstractSetupDialog(std::unique_ptr<QWidget> anchor, QWidget* parent)
    : QDialog(parent), _anchor(anchor.release()), _tabs(new QTabWidget(this)) {
    _anchor->setParent(this);
}

void AbstractSetupDialog::initDialog() {
    const QRect client = rect().adjusted(6, 6, -6, -6);
    // With the anchor's top at 300, the height is 300 - 6 - 6 = 288 and the bottom edge falls at
    // 294.
    _tabs->setGeometry(client.x(), client.y(), client.width(), _anchor->geometry().top() - 6 - client.y());
    _initialised = true;
}

void AbstractSetupDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (_initialised) {
        _tabs->setGeometry(6, 6, width() - 12, _anchor->geometry().top() - 12);
    }
}

void AbstractTabPage::create(QWidget* parent, QWidget* placeholder) {
    setParent(parent);
    // Goes through global coordinates because the placeholder may have a different parent from the
    // page.
    const QPoint topLeft = parent->mapFromGlobal(placeholder->mapToGlobal(QPoint(0, 0)));
    setGeometry(QRect(topLeft, placeholder->size()));
    stackUnder(placeholder);
    show();
}

}  // namespace app
