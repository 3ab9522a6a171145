#pragma once

#include <QDialog>

#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Time.h"
#include "seams/SearchPanels.h"

namespace app {
class StringTable;
}

class QPushButton;
class QTimeEdit;

namespace dialogs {

// The modal dialog in which the operator types the time of day playback of a day starts at: one
// time edit (no calendar), OK and Cancel, 137 x 39 dialog units of "Tahoma" 9. It starts at the
// dialogs' clock's time of day; OK keeps the edit's hour, minute and second on the day given to
// the constructor, whatever date the edit holds.
class GotoTimeDialog final : public QDialog, public monitor::IGotoTimeDialog {
public:
    static constexpr int kWidthUnits = 137;
    static constexpr int kHeightUnits = 39;

    // texts: the language table, which must outlive the dialog.
    GotoTimeDialog(const foundation::Date& day, const app::StringTable& texts, QWidget* parent = nullptr);

    bool runModal() override;
    // The day with the picked time after OK, else the time of construction.
    foundation::DateTime getDateTime() const override;

    QTimeEdit* timeEdit() const { return _edit; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void accept() override;

private:
    foundation::Date _day;
    foundation::Time _time;
    QTimeEdit* _edit = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _cancel = nullptr;
};

}  // namespace dialogs
