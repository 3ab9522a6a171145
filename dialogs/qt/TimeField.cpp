#include "dialogs/qt/TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace dialogs {

void TimeField::keyPressEvent(QKeyEvent* event) {
    const QLineEdit* line = lineEdit();
    const QString typed = event->text();
    const bool wholeSelected = line->hasSelectedText() && line->selectedText() == line->text();
    if (wholeSelected && !typed.isEmpty() && typed.front().isPrint() && sectionCount() > 0) {
        setCurrentSectionIndex(0);
        setSelectedSection(sectionAt(0));
    }
    // A full section moves on by itself; the separator typed after it is the one just passed,
    // not a request to skip the next section.
    const int at = line->cursorPosition();
    if (typed.size() == 1 && !typed.front().isLetterOrNumber() && typed.front().isPrint() && at > 0 &&
        line->text().at(at - 1) == typed.front()) {
        event->accept();
        return;
    }
    QTimeEdit::keyPressEvent(event);
}

}  // namespace dialogs
