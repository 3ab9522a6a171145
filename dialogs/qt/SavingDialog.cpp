/*
 * Shows one backup's progress in a frameless modal window and lets the operator stop it. Opening
 * builds the window, running it modally blocks in its event loop, and progress and the result
 * reach the labels, bar and buttons from outside during that loop. Which of the two buttons is
 * hidden is the dialog's only record of whether the backup can still be cancelled, so key
 * handling, the cancel question and the result all read or change it. A null window pointer means
 * closed, and the entry points test it first.
 */
#include "dialogs/qt/SavingDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>

#include "app/ui/ControlEvents.h"
#include "app/ui/DialogUnits.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/PanelLook.h"
#include "platform/UiLoop.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "seams/MainMessages.h"
#include "seams/MessageBoxes.h"

namespace dialogs {

namespace {

// The buttons stand at the template's pixels, not its units.
constexpr QRect kButtonRect(168, 104, 88, 26);

// Fills colour slots 0 to 11 from the table in order and puts the font in slot 12, so the table
// must keep exactly twelve entries in slot order.
app::LnfStyle buttonStyle() {
    app::LnfStyle style;
    constexpr std::uint32_t kBlack = 0xFF000000;
    constexpr std::uint32_t kGrey = 0xFF808080;
    constexpr std::uint32_t kOrange = 0xFFFFA500;
    constexpr std::uint32_t kDimGrey = 0xFF696969;
    const std::uint32_t colours[] = {kBlack,  kBlack,   kBlack, kBlack,  kGrey,   0xFFFFFFFF,
                                     kOrange, kDimGrey, kGrey,  kOrange, kOrange, kDimGrey};
    for (int key = 0; key < 12; ++key) {
        style.color(key) = colours[key];
    }
    style.font(12) = regularFont();
    return style;
}

// The parent given here owns the label, so nobody deletes it separately.
QLabel* whiteLine(QWidget* parent, const QRect& rect) {
    auto* label = new QLabel(parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Window, Qt::black);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The open window: it answers its buttons and keys for the dialog and paints the frame.
class SavingDialog::Window final : public QDialog {
public:
    // The font is set before anything is measured, because the dialog units are converted to
    // pixels from that same font. Both buttons take the same rectangle, so one of them has to be
    // hidden at any time; the window starts with close hidden.
    Window(SavingDialog& owner, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _owner(owner) {
        const QFont templateFont(QStringLiteral("Tahoma"), 9);
        setFont(templateFont);
        const app::DialogUnits units(templateFont);
        setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));
        first = whiteLine(this, units.toPixels(QRect(0, 10, kWidthUnits, 9)));
        second = whiteLine(this, units.toPixels(QRect(0, 22, kWidthUnits, 9)));
        bar = new QProgressBar(this);
        bar->setGeometry(units.toPixels(QRect(13, 37, 217, 6)));
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        percent = whiteLine(this, units.toPixels(QRect(0, 46, kWidthUnits, 9)));
        const app::LnfStyle style = buttonStyle();
        close = new app::ColorButton(this);
        close->create(kButtonRect.x(), kButtonRect.y(), kButtonRect.width(), kButtonRect.height(), this,
                      kCloseButtonId, style);
        cancel = new app::ColorButton(this);
        cancel->create(kButtonRect.x(), kButtonRect.y(), kButtonRect.width(), kButtonRect.height(), this,
                       kCancelButtonId, style);
        close->hide();
    }

    QLabel* first = nullptr;
    QLabel* second = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* percent = nullptr;
    app::ColorButton* close = nullptr;
    app::ColorButton* cancel = nullptr;

    // Return does nothing while the backup runs: the modal loop ends only once the close button
    // has taken the place of cancel.
    void accept() override {
        if (!close->isHidden()) {
            QDialog::accept();
        }
    }
    // The base reject is deliberately not called, so Esc cannot end the modal loop; it only leads
    // to the question, and to nothing once cancel is hidden.
    void reject() override { _owner.askToCancel(); }

protected:
    // Button presses arrive as command events carrying the button's id. Each command event is
    // consumed here, even one with another id.
    bool event(QEvent* event) override {
        if (event->type() == app::CommandEvent::eventType()) {
            const int id = static_cast<app::CommandEvent*>(event)->id();
            if (id == kCloseButtonId) {
                accept();
            } else if (id == kCancelButtonId) {
                reject();
            }
            return true;
        }
        return QDialog::event(event);
    }
    // Return and Esc are taken before QDialog sees them, so both follow the same rules as the
    // buttons.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
        } else if (event->key() == Qt::Key_Escape) {
            reject();
        } else {
            QDialog::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so the
        // rectangle is shrunk by one: for a width of 400 the right edge falls on column 399, still
        // inside the window.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    SavingDialog& _owner;
};

SavingDialog::SavingDialog(QWidget* centreOver, platform::IUiLoop& loop, monitor::MessageBoxes& boxes,
                           const app::StringTable& texts, platform::WindowAlphaBlender& blender)
    : _centreOver(centreOver), _loop(loop), _boxes(boxes), _texts(texts), _blender(blender) {}

// The cast holds because open is the one place that fills the pointer, and it stores a Window.
// Callers check for null before using the result.
SavingDialog::Window* SavingDialog::view() const {
    return static_cast<Window*>(_window.data());
}

SavingDialog::~SavingDialog() {
    close();
}

// Returns the existing window if there is one, so runModal can continue with a window that was
// opened beforehand. The kind is read only while building, so setKind must come before this call
// to affect the first line.
QDialog* SavingDialog::open() {
    if (_window != nullptr) {
        return _window;
    }
    // The pointer is set before the texts and the progress, since view and setProgress both work
    // through it.
    _window = new Window(*this, _centreOver);  // owned until close
    const char* firstKey = _kind == 0 ? "IDS_SAVING_MP4_FILE" : _kind == 1 ? "IDS_SAVING_BACKUP_FILE" : "";
    view()->first->setText(*firstKey != '\0' ? languageText(_texts, firstKey) : QString());
    view()->second->setText(languageText(_texts, "IDS_DONT_TURN_OFF_SYSTEM"));
    view()->close->setText(languageText(_texts, "IDS_CLOSE"));
    view()->cancel->setText(languageText(_texts, "IDS_CANCEL"));
    setProgress(0);
    if (_centreOver != nullptr) {
        const QPoint centre = _centreOver->mapToGlobal(_centreOver->rect().center());
        // Moves the top left corner back by half the window's size from the centre: with the
        // centre at (960, 540) and a window of 400 x 130 it lands at (760, 475).
        _window->move(centre - QPoint(_window->width() / 2, _window->height() / 2));
    }
    _blender.addWindow(_window);
    return _window;
}

// Blocks until the close button or Return ends the loop; setProgress and finish are expected to be
// called from within it. The window is destroyed afterwards, so a later run starts with fresh
// controls at 0%.
void SavingDialog::runModal() {
    open()->exec();
    close();
    if (_centreOver != nullptr) {
        _centreOver->update();
    }
}

void SavingDialog::close() {
    if (_window == nullptr) {
        return;
    }
    // Unregistered first, while the pointer still names a live window. Deleting it then clears the
    // QPointer by itself, which makes isOpen false and a second close harmless.
    _blender.removeWindow(_window);
    delete _window.data();
}

// Reached from Esc, the cancel button and any other reject of the window. It does nothing when
// cancel is hidden, that is after a result or an earlier Yes.
void SavingDialog::askToCancel() {
    if (_window == nullptr || view()->cancel->isHidden()) {
        return;
    }
    const monitor::MessageAnswer answer = _boxes.show(
        monitor::MessageIcon::warning, languageText(_texts, "IDS_CONFIRM_STOP_SAVING").toStdString(), "",
        monitor::MessageButtons::yesNo);
    // The result may have come while the question was up: then there is nothing left to cancel.
    if (answer != monitor::MessageAnswer::yes || _window == nullptr || view()->cancel->isHidden()) {
        return;
    }
    // Hiding cancel is what limits the message to one: a further call stops at the check at the
    // top. Showing close also lets accept end the dialog from now on.
    view()->cancel->hide();
    view()->close->show();
    _loop.post(static_cast<std::uint32_t>(monitor::MainMessage::backupCancel), 0, 0);
}

void SavingDialog::setProgress(int percent) {
    if (_window == nullptr) {
        return;
    }
    // QProgressBar ignores values outside its range, so the value is clamped first: 130 shows as
    // 100 and -5 as 0, and the bar and the text always agree.
    const int shown = std::clamp(percent, 0, 100);
    view()->bar->setValue(shown);
    view()->percent->setText(QStringLiteral("%1%").arg(shown));
}

// Shows the result but leaves the window open until the operator closes it. Without completion the
// bar stays at the last percentage reached. Note the order of the keys: the second line's comes
// first, the result for the first line last.
void SavingDialog::finish(std::string_view secondLineKey, bool completed, std::string_view resultLineKey) {
    if (_window == nullptr) {
        return;
    }
    if (completed) {
        setProgress(100);
    }
    // After a confirmed cancel the buttons are already swapped and this changes nothing. If the
    // question is still up, the hidden cancel button tells askToCancel to drop the answer.
    view()->cancel->hide();
    view()->close->show();
    view()->first->setText(languageText(_texts, resultLineKey));
    view()->second->setText(secondLineKey.empty() ? QString() : languageText(_texts, secondLineKey));
}

QString SavingDialog::firstLine() const {
    return _window != nullptr ? view()->first->text() : QString();
}
QString SavingDialog::secondLine() const {
    return _window != nullptr ? view()->second->text() : QString();
}
QString SavingDialog::percentText() const {
    return _window != nullptr ? view()->percent->text() : QString();
}
// Gives -1 without a window, which keeps "closed" apart from a backup at 0%.
int SavingDialog::progress() const {
    return _window != nullptr ? view()->bar->value() : -1;
}
// Tests the button's own hidden flag, not whether it is visible on screen, which would also depend
// on the window being shown.
bool SavingDialog::closeShown() const {
    return _window != nullptr && !view()->close->isHidden();
}
bool SavingDialog::cancelShown() const {
    return _window != nullptr && !view()->cancel->isHidden();
}
// The button belongs to the window, so the pointer must not be kept beyond close.
app::ColorButton* SavingDialog::closeButton() const {
    return _window != nullptr ? view()->close : nullptr;
}
app::ColorButton* SavingDialog::cancelButton() const {
    return _window != nullptr ? view()->cancel : nullptr;
}

}  // namespace dialogs
