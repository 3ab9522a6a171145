#pragma once

#include <QString>
#include <set>
#include <vector>

#include "app/ui/Buttons.h"
#include "app/ui/DropBox.h"
#include "app/ui/Lists.h"
#include "dialogs/qt/SearchPanel.h"
#include "foundation/DateTime.h"

namespace app {
class ImageList;
}

namespace dialogs {

// One row of a result page: its text, the moment it stands for, and its image in the result
// list's image list (-1: none).
struct ResultRow {
    QString text;
    foundation::DateTime time;
    int icon = -1;
};

// What the event and text-in search panels share over the base: a day (4096) out of the days with
// data, the recorder's answer a page at a time in the result list at (504, 24), and the next,
// previous and reload buttons with their tooltips. The panel stands at the selected row's moment,
// else at the chosen day without a time. Rows the panel fills itself notify nothing; a row the
// operator selects sends the panel's jump notice.
class ResultSearchPanel : public SearchPanel {
public:
    static constexpr int kDateBoxId = 4096;
    static constexpr int kResultListLeft = 504;

    // The shared operations of the two panels' interfaces (ResultSearchPanelOf hands them on).
    void enableReload();
    foundation::Date getSelectedDate() const;
    foundation::DateTime getCurrentDateTime() const;
    // An empty set resets the panel with reload enabled; otherwise the box is refilled in
    // ascending order and its last day chosen, which notifies, and the calendar is no longer
    // needed.
    void setDates(std::set<foundation::Date> days);
    // The last selected result row; -1 for none.
    int selectedRow() const;
    virtual void reset(bool reloadEnabled) = 0;

    app::DropBox& dateBox() { return _dateBox; }
    app::ListBox& resultList() { return _results; }
    app::ImageButton& nextButton() { return _next; }
    app::ImageButton& previousButton() { return _previous; }
    app::ImageButton& reloadButton() { return _reload; }

protected:
    // The panel's own ids of the result list and the three buttons, and its jump notice.
    struct ResultIds {
        int resultList;
        int next;
        int previous;
        int reload;
        int jumpCode;
    };

    ResultSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                      app::Setup& setup, int closeBit, ResultIds ids);

    // Builds the date box, the result list (with icons as its small images, when given) and the
    // three buttons; a derived create calls it right after the base's.
    void createResultParts(const app::ImageList* icons);
    // Empties the date box and the rows without a jump notice, disables next and previous, and
    // enables reload as given; the panel needs its calendar again unless reload is enabled.
    void resetResults(bool reloadEnabled);
    // The rows exactly as given, without a jump notice; next and previous follow the flags as given.
    void showRows(std::vector<ResultRow> rows, bool enableNext, bool enablePrevious);
    // True when the notice was the result list's: the operator's selection sends the jump.
    bool onResultNotify(int id, int code);
    void retextResultTools();
    // The panel's caption, the results' caption and the date section's label.
    void paintHeader(QPainter& painter, const QString& title);

    void resizeEvent(QResizeEvent* event) override;

private:
    ResultIds _ids;
    app::DropBox _dateBox;
    app::ListBox _results;
    app::ImageButton _next;
    app::ImageButton _previous;
    app::ImageButton _reload;
    std::vector<foundation::DateTime> _rowTimes;
    bool _filling = false;
};

// A result panel as the main window sees it.
template <class Interface>
class ResultSearchPanelOf : public SearchPanelOf<Interface, ResultSearchPanel> {
public:
    void enableReload() override { ResultSearchPanel::enableReload(); }
    foundation::Date getSelectedDate() const override { return ResultSearchPanel::getSelectedDate(); }
    foundation::DateTime getCurrentDateTime() const override {
        return ResultSearchPanel::getCurrentDateTime();
    }
    void setDates(std::set<foundation::Date> days) override { ResultSearchPanel::setDates(std::move(days)); }
    int selectedRow() const override { return ResultSearchPanel::selectedRow(); }

protected:
    using SearchPanelOf<Interface, ResultSearchPanel>::SearchPanelOf;
};

}  // namespace dialogs
