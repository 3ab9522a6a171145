/*
 * Collects search texts and a day, tells the parent when a search or another page is wanted, and
 * shows the rows the parent hands back. The panel does no searching: a button press arrives in
 * onCommand(), leaves as a notice, and the answer comes in through setTextIns(). Typing, adding
 * and removing run updateButtons(), while selection changes in the text list and date box take a
 * shorter path in onChildNotify(). create() has to come first, since it makes the parts the rest
 * works on.
 */
#include "dialogs/qt/TextInSearchPanel.h"

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/ResultPanelParts.h"

namespace dialogs {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

// Slightly less than the 235 given to the list itself in create().
constexpr int kTextListColumnWidth = 230;

// The slots are numbered: 0 to 2 hold the background, text and frame colours, and 3 holds the
// font.
app::LnfStyle textBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    style.color(0) = lookColour(lnf, colors::kSearchTextBoxBackground);
    style.color(1) = lookColour(lnf, colors::kSearchTextBoxText);
    style.color(2) = lookColour(lnf, colors::kSearchTextBoxFrame);
    style.font(3) = regularFont();
    return style;
}

}  // namespace

// The ids go to the base by position: result list, next, previous, reload, then the notice for a
// result row's selection. Swapping two would still compile, as all are ints.
TextInSearchPanel::TextInSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                     const app::StringTable& texts, app::Setup& setup)
    : ResultSearchPanelOf(loop, lnf, texts, setup, kCloseBit,
                          {kResultListId, kNextId, kPreviousId, kReloadId,
                           static_cast<int>(monitor::SearchNotifyCode::textInJump)}) {}

TextInSearchPanel::~TextInSearchPanel() = default;

// The base's create() runs first because the parts made here become children of this widget.
void TextInSearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    SearchPanel::create(x, y, width, height, parent, id);
    createResultParts(nullptr);
    _textBox.create(37, 98, 233, 18, this, kTextBoxId, textBoxStyle(lnf()));
    _textBox.setMaxLength(kMaxSearchTextUnits);
    // Each change of the text counts, including the clear() after an add.
    connect(&_textBox, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    _textList.create(36, 124, 235, 138, this, kTextListId, 0, resultListStyle(lnf()), nullptr, nullptr,
                     nullptr);
    _textList.insertColumn(0, QString(), kTextListColumnWidth);

    _add.create(282, 97, this, kAddId, buttonStyle(images::kTextInAddFirst));
    _remove.create(282, 123, this, kRemoveId, buttonStyle(images::kTextInRemoveFirst));
    _search.create(282, 243, this, kSearchId, buttonStyle(images::kTextInSearchFirst));
    for (app::ImageButton* button : {&_add, &_remove, &_search}) {
        addChild(button);
    }
    updateButtons();
    // Runs after updateButtons() so that the panel starts with Add and Search off, whatever the
    // rule there gave.
    reset(false);
}

void TextInSearchPanel::retext() {
    retextResultTools();
}

// Leaves the text box and the list of texts alone. Search comes back on when a day is picked while
// the list has a text, or when updateButtons() next allows it.
void TextInSearchPanel::reset(bool reloadEnabled) {
    resetResults(reloadEnabled);
    _add.setEnabled(false);
    _search.setEnabled(false);
}

void TextInSearchPanel::setTextIns(std::vector<monitor::TextInEntry> entries, bool enableNext,
                                   bool enablePrevious) {
    // Read once for each page, so all its rows show their times in the same format.
    const int timeFormat = app::AppConstants::getInstance().timeFormat;
    std::vector<ResultRow> rows;
    rows.reserve(entries.size());
    for (const monitor::TextInEntry& entry : entries) {
        rows.push_back({QString::fromStdString(textInRowText(entry, timeFormat)), entry.time});
    }
    showRows(std::move(rows), enableNext, enablePrevious);
}

// Returns the texts in list order, which is the order they were added in; the list is their only
// store. Text still in the box but not added is not included.
std::vector<std::string> TextInSearchPanel::getSearchTexts() const {
    std::vector<std::string> texts;
    for (int row = 0; row < _textList.itemCount(); ++row) {
        texts.push_back(_textList.itemText(row, 0).toStdString());
    }
    return texts;
}

// Hands the number of texts, the length of the typed text, and whether a text and a day are
// selected to one rule, then applies its answer to the four controls. Call it after any change to
// these.
void TextInSearchPanel::updateButtons() {
    const TextInButtons buttons =
        textInButtons(_textList.itemCount(), static_cast<int>(_textBox.text().size()),
                      _textList.getLastSelectedItem() >= 0, dateBox().selected() >= 0);
    _textBox.setEnabled(buttons.textBox);
    _add.setEnabled(buttons.add);
    _remove.setEnabled(buttons.remove);
    _search.setEnabled(buttons.search);
}

void TextInSearchPanel::onCommand(int id) {
    switch (id) {
        case kAddId:
            // Checks the limit and the empty text again rather than relying on the button state.
            // With the list full, the typed text stays in the box.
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
            // Removing the last text must also turn Search off, and a list that was full can take
            // another text again.
            updateButtons();
            break;
        case kSearchId:
            // Carries no data; the parent can fetch the texts with getSearchTexts().
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::textInSearch));
            break;
        case kNextId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::textInNext));
            break;
        case kPreviousId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::textInPrevious));
            break;
        case kReloadId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::textInReload));
            break;
        default:
            break;
    }
}

// The result parts get the first look, and what they handle stops here. Of the rest only selection
// changes matter.
void TextInSearchPanel::onChildNotify(int id, int code) {
    if (onResultNotify(id, code) || code != app::NotifyEvent::changed) {
        return;
    }
    if (id == kTextListId) {
        _remove.setEnabled(_textList.getLastSelectedItem() >= 0);
    } else if (id == kDateBoxId) {
        // A search needs both a day and at least one text, so picking a day with an empty list
        // leaves the button off.
        _search.setEnabled(dateBox().selected() >= 0 && _textList.itemCount() > 0);
    }
}

void TextInSearchPanel::paintTexts(QPainter& painter) {
    // A paint request before create() draws nothing.
    if (!isCreated()) {
        return;
    }
    paintHeader(painter, text("IDS_TEXTIN_SEARCH_TITLE"));
    paintSectionLabel(painter, lnf(), text("IDS_SEARCH_TEXT"), 83);
}

}  // namespace dialogs
