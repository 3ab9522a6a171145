/*
 * Joins a day box, a result list and paging buttons into one panel and answers which moment the
 * operator stands at. Days come in through setDates and rows through showRows; a selection goes
 * out through onResultNotify as the jump notice. _rowTimes runs parallel to the rows of the list,
 * and _filling marks the stretches where the panel changes the list itself, so code that changes
 * rows has to keep both in step. createResultParts must have built the controls before the other
 * methods use them.
 */
#include "dialogs/qt/ResultSearchPanel.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "app/lnf/LnfIds.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/ResultPanelParts.h"

namespace dialogs {

namespace images = app::lnf_ids::images;

namespace {
constexpr int kListWidth = 216;
constexpr int kListHeight = 224;
}  // namespace

ResultSearchPanel::ResultSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                     const app::StringTable& texts, app::Setup& setup, int closeBit,
                                     ResultIds ids)
    : SearchPanel(loop, lnf, texts, setup,
                  {images::kSearchPanelLeft, images::kSearchPanelMiddle, images::kSearchPanelRight}, closeBit,
                  QRect(361, 24, 144, 108)),
      _ids(ids) {}

void ResultSearchPanel::createResultParts(const app::ImageList* icons) {
    const app::LnfStyle lists = resultListStyle(lnf());
    const app::LnfStyle vertical = listScrollStyle(lnf(), true);
    const app::LnfStyle horizontal = listScrollStyle(lnf(), false);
    _dateBox.create(120, 52, 136, this, kDateBoxId, dateBoxStyle(lnf()), lists, vertical);
    addChild(&_dateBox);
    _results.create(kResultListLeft, 24, kListWidth, kListHeight, this, _ids.resultList, 0, lists, nullptr,
                    &vertical, &horizontal);
    const QImage* scrollTrack = lookImage(lnf(), images::kTreeVerticalScrollBar[0]);
    // The column leaves room for the vertical scroll bar, measured by its first image: a 16-pixel
    // image gives a column of 200. Without a look the column takes the full 216.
    _results.insertColumn(0, QString(), kListWidth - (scrollTrack != nullptr ? scrollTrack->width() : 0));
    if (icons != nullptr) {
        _results.setSmallImageList(icons);
    }
    _next.create(577, 248, this, _ids.next, buttonStyle(images::kNextResultsFirst));
    _previous.create(620, 248, this, _ids.previous, buttonStyle(images::kPreviousResultsFirst));
    _reload.create(282, 52, this, _ids.reload, buttonStyle(images::kSearchReloadFirst));
    for (app::ImageButton* button : {&_next, &_previous, &_reload}) {
        addChild(button);
    }
    tooltip().addTool(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().addTool(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().addTool(&_reload, text("IDS_RELOAD"));
}

// Looks the three texts up again for tools that createResultParts has registered; a tip on screen
// changes with them.
void ResultSearchPanel::retextResultTools() {
    tooltip().setToolText(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().setToolText(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().setToolText(&_reload, text("IDS_RELOAD"));
}

void ResultSearchPanel::enableReload() {
    _reload.setEnabled(true);
}

foundation::Date ResultSearchPanel::getSelectedDate() const {
    return dateBoxDay(_dateBox);
}

foundation::DateTime ResultSearchPanel::getCurrentDateTime() const {
    const int row = selectedRow();
    // Guards against -1, no selection, and against a row without a recorded time; both fall
    // through to the chosen day with an unset time.
    if (row >= 0 && row < static_cast<int>(_rowTimes.size())) {
        return _rowTimes[static_cast<std::size_t>(row)];
    }
    return foundation::DateTime(getSelectedDate(), foundation::Time::unset());
}

void ResultSearchPanel::setDates(std::set<foundation::Date> days) {
    // With no day to choose, the derived panel's reset takes over and the box is not filled.
    if (days.empty()) {
        reset(true);
        return;
    }
    fillDateBox(_dateBox, days);
    setNeedsCalendar(false);
}

int ResultSearchPanel::selectedRow() const {
    return _results.getLastSelectedItem();
}

void ResultSearchPanel::resetResults(bool reloadEnabled) {
    // Raised before the rows go, so that a change notice from the deletion is not passed on as the
    // operator's jump.
    _filling = true;
    emptyDateBox(_dateBox);
    clearSnapshot();
    _results.deleteAllItems();
    _rowTimes.clear();
    _filling = false;
    _next.setEnabled(false);
    _previous.setEnabled(false);
    _reload.setEnabled(reloadEnabled);
    // The two are opposites: resetResults(false) asks for the calendar, resetResults(true) leaves
    // reload to the operator instead.
    setNeedsCalendar(!reloadEnabled);
    update();
}

void ResultSearchPanel::showRows(std::vector<ResultRow> rows, bool enableNext, bool enablePrevious) {
    _filling = true;
    _results.deleteAllItems();
    // The times are rebuilt together with the rows, one for each row in the same order, because
    // getCurrentDateTime uses the list's row number as the index here.
    _rowTimes.clear();
    _rowTimes.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const int index = _results.insertItem(static_cast<int>(row), rows[row].text);
        // A negative icon means none, so the item's image is left unset.
        if (rows[row].icon >= 0) {
            _results.setItemImage(index, rows[row].icon);
        }
        _rowTimes.push_back(rows[row].time);
    }
    _filling = false;
    _next.setEnabled(enableNext);
    _previous.setEnabled(enablePrevious);
}

bool ResultSearchPanel::onResultNotify(int id, int code) {
    // The result tells the caller whether the notice belonged to the list. Notices of the list
    // count as handled even when they send nothing, as while _filling is set.
    if (id != _ids.resultList) {
        return false;
    }
    if (code == app::NotifyEvent::changed && !_filling) {
        notifyParent(_ids.jumpCode);
    }
    return true;
}

void ResultSearchPanel::paintHeader(QPainter& painter, const QString& title) {
    paintCaptions(painter, lnf(), title, text("IDS_SEARCH_RESULTS_TITLE"), width());
    // With y 38 the label covers y 28 to 47, just above the date box at 52.
    paintSectionLabel(painter, lnf(), text("IDS_DATE"), 38);
}

void ResultSearchPanel::resizeEvent(QResizeEvent* event) {
    SearchPanel::resizeEvent(event);
    // A resize can arrive before the controls are created, when there is no list to fit.
    if (!isCreated()) {
        return;
    }
    // The box (the view and its own bars) fills the width: sizing the view alone would push its
    // vertical bar past the panel's edge.
    const int listWidth = width() - kResultListLeft;
    // A panel 720 wide leaves the list 216, its width at creation. The column gives up the
    // vertical bar's share so that the bar does not cover the text.
    _results.setColumnWidth(0, listWidth - _results.bars().verticalWidth());
    _results.setBoxGeometry(QRect(_results.x(), _results.y(), listWidth, _results.totalHeight()));
}

}  // namespace dialogs
