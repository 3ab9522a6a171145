/*
 * Shows one month as a grid of day buttons and sends kDayChosen when a day is picked. The model
 * decides what the cells hold and whether a pick counts, and applyCells copies its state to the
 * buttons. A pressed button checks itself and posts a command that arrives in event(), whereas
 * dates set from code go through pick(), which checks the button itself. The buttons exist only
 * after create().
 */
#include "dialogs/qt/Calendar.h"

#include "app/ui/ControlEvents.h"
#include "dialogs/DialogClock.h"

namespace dialogs {

// Pressing the day already checked does nothing, so it brings no second notice.
void CalendarDayButton::onLButtonDown() {
    if (isChecked()) {
        return;
    }
    setChecked(true);
    app::postCommand(this, controlId());
}

Calendar::Calendar() : _model(dialogNow().date()) {}

Calendar::~Calendar() = default;

void Calendar::create(int x, int y, int width, int height, QWidget* parent, int id,
                      const app::LnfStyle& general, const app::LnfStyle& weekday, const app::LnfStyle& sunday,
                      const app::LnfStyle& saturday) {
    _general = general;
    createWindow(parent, id, QRect(x, y, width, height));
    // Whole-number division; leftover pixels stay uncovered at the right and bottom edges.
    const int cellWidth = width / CalendarModel::kColumns;
    const int cellHeight = height / CalendarModel::kRows;
    for (int cell = 0; cell < CalendarModel::kCells; ++cell) {
        const int column = cell % CalendarModel::kColumns;
        const app::LnfStyle& style = column == 0                             ? sunday
                                     : column == CalendarModel::kColumns - 1 ? saturday
                                                                             : weekday;
        auto button = std::make_unique<CalendarDayButton>();
        button->create(column * cellWidth, cell / CalendarModel::kColumns * cellHeight, cellWidth, cellHeight,
                       this, kFirstDayId + cell, style);
        // _buttons owns the button, while _children keeps a plain pointer for painting.
        _children.push_back(button.get());
        _buttons[static_cast<std::size_t>(cell)] = std::move(button);
    }
    // Links the buttons into a ring, the last leading to the first. It needs its own loop because
    // a button's successor must already exist.
    for (int cell = 0; cell < CalendarModel::kCells; ++cell) {
        _buttons[static_cast<std::size_t>(cell)]->setNext(
            _buttons[static_cast<std::size_t>((cell + 1) % CalendarModel::kCells)].get());
    }
    showMonth(_model.year(), _model.month());
}

void Calendar::showMonth(int year, int month) {
    _model.showMonth(year, month);
    applyCells();
}

void Calendar::clear() {
    _model.clear();
    applyCells();
}

void Calendar::setRecordedDays(std::set<foundation::Date> days, const foundation::Date& dayToShow) {
    // With an unset date the grid keeps its cells until the next month shown.
    const std::optional<int> cell = _model.setRecordedDays(std::move(days), dayToShow);
    if (!dayToShow.isUnset()) {
        applyCells();
    }
    // Picking follows applyCells, so the button being checked already shows its day.
    if (cell) {
        pick(*cell);
    }
}

void Calendar::selectDate(const foundation::Date& date) {
    const std::optional<int> cell = _model.selectDate(date);
    applyCells();
    if (cell) {
        pick(*cell);
    }
}

// A cell the model refuses changes no button and sends no notice. The notice goes last, when model
// and button agree.
void Calendar::pick(int cell) {
    if (!_model.pick(cell)) {
        return;
    }
    _buttons[static_cast<std::size_t>(cell)]->setChecked(true);
    app::sendNotify(this, controlId(), kDayChosen);
}

void Calendar::applyCells() {
    // Before create() there are no buttons; the model keeps its state, and create() shows it
    // later.
    if (!_buttons[0]) {
        return;
    }
    for (int cell = 0; cell < CalendarModel::kCells; ++cell) {
        const CalendarCell& state = _model.cells()[static_cast<std::size_t>(cell)];
        CalendarDayButton& button = *_buttons[static_cast<std::size_t>(cell)];
        // Day 0 marks a cell without a day, which gets an empty text.
        button.setText(state.day != 0 ? QString::number(state.day) : QString());
        button.setFont(_general.font(state.bold ? 2 : 1));
        button.setEnabled(state.enabled);
        button.setChecked(state.checked);
    }
}

bool Calendar::event(QEvent* event) {
    if (event->type() == app::CommandEvent::eventType()) {
        // Button identifiers run on from kFirstDayId, so kFirstDayId + 8 means cell 8. Commands
        // outside the grid are consumed without effect.
        const int cell = static_cast<app::CommandEvent*>(event)->id() - kFirstDayId;
        if (cell >= 0 && cell < CalendarModel::kCells) {
            // The button checked itself on the press.
            if (_model.pick(cell)) {
                app::sendNotify(this, controlId(), kDayChosen);
            }
        }
        return true;
    }
    return PaintableWnd::event(event);
}

void Calendar::paint(QPainter& painter) {
    // The background goes first, or it would cover the buttons.
    painter.fillRect(rect(), app::gdiColor(_general.color(0)));
    paintChildren(painter, _children);
}

}  // namespace dialogs
