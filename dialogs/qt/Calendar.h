#pragma once

#include <array>
#include <memory>
#include <set>

#include "app/ui/Buttons.h"
#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"
#include "dialogs/CalendarModel.h"

namespace dialogs {

// A day cell of the month calendar: a colour radio button that acts on the press. Pressing a
// checked one does nothing, so a double click (a second press to Qt) sends no second command;
// otherwise it checks itself (unchecking the rest of its ring) and posts its command to the
// calendar. The release does nothing more.
class CalendarDayButton final : public app::ColorRadioButton {
public:
    using app::ColorRadioButton::ColorRadioButton;

protected:
    void onLButtonDown() override;
    void onLButtonUp() override {}
};

// The owner-drawn month calendar: 42 day buttons (ids 288 to 329, Sunday first, row by row) in
// one radio ring, of which only the marked days can be picked. A picked day becomes the selected
// date, and the parent gets a notice with code 256. It paints its background (colour 0 of the
// general look) and its visible buttons; it has no paint event of its own beyond that.
class Calendar final : public app::PaintableWnd {
public:
    static constexpr int kFirstDayId = 288;
    static constexpr int kDayChosen = 256;

    Calendar();
    ~Calendar() override;

    // general: colour 0 background, font 1 ordinary days, font 2 marked days; the other records
    // are the day buttons' looks by column (Sunday, Monday to Friday, Saturday).
    void create(int x, int y, int width, int height, QWidget* parent, int id, const app::LnfStyle& general,
                const app::LnfStyle& weekday, const app::LnfStyle& sunday, const app::LnfStyle& saturday);

    void showMonth(int year, int month);
    void clear();
    void setRecordedDays(std::set<foundation::Date> days, const foundation::Date& dayToShow);
    // Shows the date's month and, when the day is marked, checks it and notifies as a press does.
    void selectDate(const foundation::Date& date);
    int getYear() const { return _model.year(); }
    int getMonth() const { return _model.month(); }
    foundation::Date getSelectedDate() const { return _model.selectedDate(); }

    CalendarDayButton& dayButton(int cell) { return *_buttons[static_cast<std::size_t>(cell)]; }
    const CalendarModel& model() const { return _model; }

    void paint(QPainter& painter) override;

protected:
    bool event(QEvent* event) override;

private:
    void applyCells();
    void pick(int cell);

    CalendarModel _model;
    app::LnfStyle _general;
    std::array<std::unique_ptr<CalendarDayButton>, CalendarModel::kCells> _buttons;
    std::vector<app::PaintableWnd*> _children;
};

}  // namespace dialogs
