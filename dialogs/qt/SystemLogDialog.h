#pragma once

#include <QDialog>
#include <array>

#include "dialogs/SystemLogPager.h"

namespace app {
class ReportList;
class StringTable;
}  // namespace app

class QLabel;
class QPushButton;

namespace monitor {
class FileChooser;
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// The modal system log dialog: the log's in-memory rows newest first, a thousand a page, with
// paging, Reload, and an export of every entry as text or CSV. 465 x 331 dialog units of
// "Tahoma" 9. The setup dialog opens it.
class SystemLogDialog final : public QDialog {
public:
    static constexpr int kWidthUnits = 465;
    static constexpr int kHeightUnits = 331;
    // From this many rows on, the contents column leaves room for the vertical scroll bar.
    static constexpr int kRowsBeforeScrollBar = 35;

    enum Button { kBegin, kForward, kBackward, kEnd, kReload, kExport, kClose, kButtonCount };

    // Everything given must outlive the dialog. Dates and times take the display formats
    // current at construction.
    SystemLogDialog(const SystemLogPager::Log& log, const app::StringTable& texts,
                    monitor::FileChooser& chooser, monitor::MessageBoxes& messages,
                    QWidget* parent = nullptr);

    app::ReportList* list() const { return _list; }
    QPushButton* button(Button which) const { return _buttons[which]; }
    QLabel* pageLabel() const { return _page; }
    const SystemLogPager& pager() const { return _pager; }

private:
    void showPage(void (SystemLogPager::*command)());
    void fitContentsColumn();
    void exportLog();
    void warn(const std::string& text);

    const SystemLogPager::Log& _log;
    const app::StringTable& _texts;
    monitor::FileChooser& _chooser;
    monitor::MessageBoxes& _messages;
    SystemLogPager _pager;
    const char* _datePattern;
    const char* _timePattern;
    app::ReportList* _list;                             // owned by the dialog as its child
    QLabel* _page;                                      // owned by the dialog as its child
    std::array<QPushButton*, kButtonCount> _buttons{};  // owned by the dialog as its children
};

}  // namespace dialogs
