#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <optional>
#include <string>

#include "app/ui/DialogBases.h"
#include "app/ui/Lists.h"
#include "notifier/CallbackLogSearch.h"

namespace app {
class ImageList;
class Setup;
class StringTable;
}  // namespace app

namespace notifier {

class CallbackLogger;

// Where the viewer asks the operator for an export file; tests answer without a nested loop.
class ExportFileChooser {
public:
    virtual ~ExportFileChooser() = default;
    // The chosen path, or nothing when the operator cancelled.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const QString& filter) = 0;
};

// The viewer's message boxes, behind a seam for the same reason.
class LogDlgMessages {
public:
    virtual ~LogDlgMessages() = default;
    virtual void information(QWidget* parent, const QString& caption, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real ones: a save dialog with default suffix "txt" that asks before overwriting, and
// modal message boxes.
class QtExportFileChooser : public ExportFileChooser {
public:
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& filter) override;
};

class QtLogDlgMessages : public LogDlgMessages {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override;
    void warning(QWidget* parent, const QString& caption, const QString& text) override;
};

// The event log viewer: searches the event log between a From and a To (each may be open),
// shows up to 1000 entries a page, newest first, pages to older ones and exports the listed
// entries as text or CSV. Its bounds start from the remembered LogSearchBounds, which a search
// that found entries replaces. At opening it reads the settings display/DateFormat and
// display/TimeFormat and makes them AppConstants' current indexes.
class LogDlg : public app::AbstractSetupDialog {
public:
    // Control ids of the dialog.
    static constexpr int kListId = 1008;

    // images is the look-and-feel image list 1 (the event icons), icon the window's small icon;
    // either may be null.
    LogDlg(CallbackLogger& log, app::Setup& setup, const app::StringTable& texts, std::string programName,
           const app::ImageList* images, const QImage* icon, ExportFileChooser& chooser,
           LogDlgMessages& messages, QWidget* parent = nullptr);

    void onSearch();
    void onMore();
    void onExport();

    app::ListBox* list() const { return _list; }
    QCheckBox* firstBox() const { return _first; }
    QCheckBox* lastBox() const { return _last; }
    QDateEdit* fromDate() const { return _fromDate; }
    QTimeEdit* fromTime() const { return _fromTime; }
    QDateEdit* toDate() const { return _toDate; }
    QTimeEdit* toTime() const { return _toTime; }
    QPushButton* searchButton() const { return _search; }
    QPushButton* moreButton() const { return _more; }
    QPushButton* exportButton() const { return _export; }
    QPushButton* printButton() const { return _print; }
    QPushButton* closeButton() const { return _close; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text(std::string_view key) const;
    void fillList(int count);
    void placeBounds();
    std::optional<foundation::DateTime> boundOf(const QCheckBox* open, const QDateEdit* date,
                                                const QTimeEdit* time) const;

    const app::StringTable& _texts;
    std::string _programName;
    ExportFileChooser& _chooser;
    LogDlgMessages& _messages;
    CallbackLogSearch _searcher;
    int _dateFormat = 0;
    int _timeFormat = 0;
    QFont _listFont;

    QLabel* _fromLabel;
    QLabel* _toLabel;
    QCheckBox* _first;
    QCheckBox* _last;
    QDateEdit* _fromDate;
    QTimeEdit* _fromTime;
    QDateEdit* _toDate;
    QTimeEdit* _toTime;
    QPushButton* _search;
    QPushButton* _more;
    QPushButton* _export;
    QPushButton* _print;
    QPushButton* _close;
    app::ListBox* _list;  // owned by the dialog as its child

    // The distances kept on resize, noted once the dialog is laid out.
    int _listRight = 0;
    int _listBottom = 0;
    int _buttonBottom = 0;
    int _closeRight = 0;
};

}  // namespace notifier
