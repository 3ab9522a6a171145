#pragma once

#include <QDialog>
#include <array>

#include "app/LogContainer.h"
#include "app/SystemLog.h"
#include "app/ui/DialogBases.h"

namespace app {
class SortableListCtrl;
class StringTable;
}  // namespace app

class QLineEdit;
class QTabBar;

namespace dialogs {

class ProductInfo;

// The debug dialog's first page: the product, version and system lines for support, under
// labels that stay English in every language. 360 x 250 dialog units, filled once.
class SystemDebugPage final : public app::AbstractTabPage {
public:
    static constexpr int kWidthUnits = 360;
    static constexpr int kHeightUnits = 250;

    explicit SystemDebugPage(const ProductInfo& info, QWidget* parent = nullptr);

    QLineEdit* productField() const { return _fields[0]; }
    QLineEdit* versionField() const { return _fields[1]; }
    QLineEdit* systemField() const { return _fields[2]; }

private:
    std::array<QLineEdit*, 3> _fields{};  // owned by the page as its children
};

// The debug dialog's second page: every debug log line with its time, oldest first, as the log
// held them when the page was made; a header click sorts them.
class DebugLogPage final : public app::AbstractTabPage {
public:
    using Log = app::LogContainer<app::DebugLog>;
    // From this many rows on, the contents column leaves room for the vertical scroll bar.
    static constexpr int kRowsBeforeScrollBar = 26;

    // log is read here only; texts must outlive the page.
    DebugLogPage(const Log& log, const app::StringTable& texts, QWidget* parent = nullptr);

    void create(QWidget* parent, QWidget* placeholder) override;

    app::SortableListCtrl* list() const { return _list; }

private:
    void fillList(const Log& log);
    void fitTimeColumn();
    void fitLastColumn();

    app::SortableListCtrl* _list;  // owned by the page as its child
};

// The support dialog the hidden key sequence opens: tabs "System" and "Debug Log" over one
// place, one page shown at a time.
class DebugDialog final : public QDialog {
public:
    DebugDialog(const ProductInfo& info, const DebugLogPage::Log& log, const app::StringTable& texts,
                QWidget* parent = nullptr);

    QTabBar* tabBar() const { return _tabs; }
    SystemDebugPage* systemPage() const { return _system; }
    DebugLogPage* logPage() const { return _log; }

private:
    void showPage(int index);

    QTabBar* _tabs;            // owned by the dialog as its child
    SystemDebugPage* _system;  // owned by the dialog as its child
    DebugLogPage* _log;        // owned by the dialog as its child
};

}  // namespace dialogs
