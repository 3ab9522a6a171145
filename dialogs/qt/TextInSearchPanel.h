#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/Buttons.h"
#include "app/ui/Lists.h"
#include "app/ui/TextBox.h"
#include "dialogs/SearchChoices.h"
#include "dialogs/qt/ResultSearchPanel.h"

namespace dialogs {

// The search panel (id 2306) that finds text-in data (a receipt line, a number plate): a day
// (4096), up to five search texts typed into the text box (4097, at most 63 UTF-16 units) and
// kept in their list (4098), and the recorder's answer a page at a time in the result list
// (4099), each row the entry's time and text. Its notices: 768 search, 769 next page, 770
// previous page, 771 reload, 772 a result row's selection changed. A reset keeps the search
// texts.
class TextInSearchPanel final : public ResultSearchPanelOf<monitor::ITextInSearchPanel> {
public:
    static constexpr int kPanelId = 2306;
    static constexpr int kCloseBit = 4;
    static constexpr int kAddId = 289;
    static constexpr int kRemoveId = 290;
    static constexpr int kSearchId = 291;
    static constexpr int kNextId = 292;
    static constexpr int kPreviousId = 293;
    static constexpr int kReloadId = 294;
    static constexpr int kTextBoxId = 4097;
    static constexpr int kTextListId = 4098;
    static constexpr int kResultListId = 4099;

    TextInSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                      app::Setup& setup);
    ~TextInSearchPanel() override;

    void create(int x, int y, int width, int height, QWidget* parent, int id) override;

    // A reset keeps the search texts and leaves the date box enabled.
    void reset(bool reloadEnabled) override;

    // ITextInSearchPanel
    void setTextIns(std::vector<monitor::TextInEntry> entries, bool enableNext, bool enablePrevious) override;
    std::vector<std::string> getSearchTexts() const override;

    app::TextBox& textBox() { return _textBox; }
    app::ListBox& textList() { return _textList; }
    app::ImageButton& addButton() { return _add; }
    app::ImageButton& removeButton() { return _remove; }
    app::ImageButton& searchButton() { return _search; }

protected:
    void paintTexts(QPainter& painter) override;
    void retext() override;
    void onCommand(int id) override;
    void onChildNotify(int id, int code) override;

private:
    void updateButtons();

    app::TextBox _textBox;
    app::ListBox _textList;
    app::ImageButton _add;
    app::ImageButton _remove;
    app::ImageButton _search;
};

}  // namespace dialogs
