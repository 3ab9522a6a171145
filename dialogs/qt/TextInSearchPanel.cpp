#include "dialogs/qt/TextInSearchPanel.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/ResultPanelParts.h"

namespace monitor {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

constexpr QRect kTextInSnapshotRect(361, 24, 144, 108);
constexpr int kTextListColumnWidth = 230;

app::LnfStyle textBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    style.color(0) = lookColour(lnf, colors::kSearchTextBoxBackground);
    style.color(1) = lookColour(lnf, colors::kSearchTextBoxText);
    style.color(2) = lookColour(lnf, colors::kSearchTextBoxFrame);
    style.font(3) = regularFont();
    return style;
}

}  // namespace

TextInSearchPanel::TextInSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                     const app::StringTable& texts, app::Setup& setup)
    : SearchPanelOf(loop, lnf, texts, setup,
                    {images::kSearchPanelLeft, images::kSearchPanelMiddle, images::kSearchPanelRight},
                    kCloseBit, kTextInSnapshotRect) {}

TextInSearchPanel::~TextInSearchPanel() = default;

void TextInSearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    SearchPanel::create(x, y, width, height, parent, id);
    const app::LnfStyle lists = resultListStyle(lnf());
    const app::LnfStyle vertical = listScrollStyle(lnf(), true);
    const app::LnfStyle horizontal = listScrollStyle(lnf(), false);
    _dateBox.create(120, 52, 136, this, kDateBoxId, dateBoxStyle(lnf()), lists, vertical);
    addChild(&_dateBox);
    _textBox.create(37, 98, 233, 18, this, kTextBoxId, textBoxStyle(lnf()));
    _textBox.setMaxLength(kMaxSearchTextUnits);
    connect(&_textBox, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    _textList.create(36, 124, 235, 138, this, kTextListId, 0, lists, nullptr, nullptr, nullptr);
    _textList.insertColumn(0, QString(), kTextListColumnWidth);
    _results.create(kResultListLeft, 24, 216, 224, this, kResultListId, 0, lists, nullptr, &vertical,
                    &horizontal);
    const QImage* scrollTrack = lookImage(lnf(), images::kTreeVerticalScrollBar[0]);
    _results.insertColumn(0, QString(), 216 - (scrollTrack != nullptr ? scrollTrack->width() : 0));

    _add.create(282, 97, this, kAddId, buttonStyle(images::kTextInAddFirst));
    _remove.create(282, 123, this, kRemoveId, buttonStyle(images::kTextInRemoveFirst));
    _search.create(282, 243, this, kSearchId, buttonStyle(images::kTextInSearchFirst));
    _next.create(577, 248, this, kNextId, buttonStyle(images::kNextResultsFirst));
    _previous.create(620, 248, this, kPreviousId, buttonStyle(images::kPreviousResultsFirst));
    _reload.create(282, 52, this, kReloadId, buttonStyle(images::kSearchReloadFirst));
    for (app::ImageButton* button : {&_add, &_remove, &_search, &_next, &_previous, &_reload}) {
        addChild(button);
    }
    updateButtons();
    reset(false);
    tooltip().addTool(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().addTool(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().addTool(&_reload, text("IDS_RELOAD"));
}

void TextInSearchPanel::retext() {
    tooltip().setToolText(&_next, text("IDS_NEXT_RESULTS"));
    tooltip().setToolText(&_previous, text("IDS_PREVIOUS_RESULTS"));
    tooltip().setToolText(&_reload, text("IDS_RELOAD"));
}

void TextInSearchPanel::enableReload() {
    _reload.setEnabled(true);
}

void TextInSearchPanel::reset(bool reloadEnabled) {
    _filling = true;
    emptyDateBox(_dateBox);  // left enabled
    clearSnapshot();
    clearRows();
    _filling = false;
    for (app::ImageButton* button : {&_add, &_search, &_next, &_previous}) {
        button->setEnabled(false);
    }
    _reload.setEnabled(reloadEnabled);
    setNeedsCalendar(!reloadEnabled);
    update();
}

foundation::Date TextInSearchPanel::getSelectedDate() const {
    return dateBoxDay(_dateBox);
}

foundation::DateTime TextInSearchPanel::getCurrentDateTime() const {
    const int row = selectedRow();
    if (row >= 0 && row < static_cast<int>(_entries.size())) {
        return _entries[static_cast<std::size_t>(row)].time;
    }
    return foundation::DateTime(getSelectedDate(), foundation::Time::unset());
}

void TextInSearchPanel::setDates(std::set<foundation::Date> days) {
    if (days.empty()) {
        reset(true);
        return;
    }
    fillDateBox(_dateBox, days);  // notifies: the search button follows
    setNeedsCalendar(false);
}

void TextInSearchPanel::clearRows() {
    _results.deleteAllItems();
    _entries.clear();
}

void TextInSearchPanel::setTextIns(std::vector<TextInEntry> entries, bool enableNext, bool enablePrevious) {
    _filling = true;
    clearRows();
    const int timeFormat = app::AppConstants::getInstance().timeFormat;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        _results.insertItem(static_cast<int>(row),
                            QString::fromStdString(textInRowText(entries[row], timeFormat)));
    }
    _entries = std::move(entries);
    _filling = false;
    _next.setEnabled(enableNext);
    _previous.setEnabled(enablePrevious);
}

std::vector<std::string> TextInSearchPanel::getSearchTexts() const {
    std::vector<std::string> texts;
    for (int row = 0; row < _textList.itemCount(); ++row) {
        texts.push_back(_textList.itemText(row, 0).toStdString());
    }
    return texts;
}

int TextInSearchPanel::selectedRow() const {
    return _results.getLastSelectedItem();
}

void TextInSearchPanel::updateButtons() {
    const TextInButtons buttons =
        textInButtons(_textList.itemCount(), static_cast<int>(_textBox.text().size()),
                      _textList.getLastSelectedItem() >= 0, _dateBox.selected() >= 0);
    _textBox.setEnabled(buttons.textBox);
    _add.setEnabled(buttons.add);
    _remove.setEnabled(buttons.remove);
    _search.setEnabled(buttons.search);
}

void TextInSearchPanel::onCommand(int id) {
    switch (id) {
        case kAddId:
            if (_textList.itemCount() < kMaxSearchTexts && !_textBox.text().isEmpty()) {
                _textList.insertItem(_textList.itemCount(), _textBox.text());
                _textBox.clear();
            }
            updateButtons();
            break;
        case kRemoveId:
            if (const int selected = _textList.getLastSelectedItem(); selected >= 0) {
                _textList.deleteItem(selected);
            }
            updateButtons();
            break;
        case kSearchId:
            notifyParent(static_cast<int>(SearchNotifyCode::textInSearch));
            break;
        case kNextId:
            notifyParent(static_cast<int>(SearchNotifyCode::textInNext));
            break;
        case kPreviousId:
            notifyParent(static_cast<int>(SearchNotifyCode::textInPrevious));
            break;
        case kReloadId:
            notifyParent(static_cast<int>(SearchNotifyCode::textInReload));
            break;
        default:
            break;
    }
}

void TextInSearchPanel::onChildNotify(int id, int code) {
    if (code != app::NotifyEvent::changed) {
        return;
    }
    if (id == kTextListId) {
        _remove.setEnabled(_textList.getLastSelectedItem() >= 0);
    } else if (id == kDateBoxId) {
        _search.setEnabled(_dateBox.selected() >= 0 && _textList.itemCount() > 0);
    } else if (id == kResultListId && !_filling) {
        notifyParent(static_cast<int>(SearchNotifyCode::textInJump));
    }
}

void TextInSearchPanel::resizeEvent(QResizeEvent* event) {
    SearchPanel::resizeEvent(event);
    if (!isCreated()) {
        return;
    }
    const int listWidth = width() - kResultListLeft;
    _results.setColumnWidth(0, listWidth - _results.verticalScrollBar()->sizeHint().width());
    _results.resize(listWidth, _results.height());
}

void TextInSearchPanel::paintTexts(QPainter& painter) {
    if (!isCreated()) {
        return;
    }
    paintCaptions(painter, lnf(), QStringLiteral("TEXT-IN SEARCH"), width());
    paintSectionLabel(painter, lnf(), text("IDS_DATE"), 38);
    paintSectionLabel(painter, lnf(), text("IDS_SEARCH_TEXT"), 83);
}

}  // namespace monitor
