#pragma once

#include <QLabel>
#include <QPointer>
#include <map>

namespace app {
class Lnf;
}

namespace dialogs {

// A search panel's one tooltip: a frameless tool-tip window of its own (Qt's tooltips wait about
// 700 ms before they show) in the look's colours 1 (background) and 2 (text), margins 1, 2, 1, 2.
// It shows at once when the pointer enters a registered child and hides when it leaves; a child
// may change its text at any time, and an empty text shows nothing.
class PanelTooltip final : public QLabel {
public:
    explicit PanelTooltip(const app::Lnf* lnf);

    // The child, not owned, must outlive its registration or be a QObject child of the panel.
    void addTool(QWidget* child, const QString& text);
    void setToolText(QWidget* child, const QString& text);
    QString toolText(QWidget* child) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFor(QWidget* child);

    std::map<QWidget*, QString> _texts;
    QPointer<QWidget> _current;
};

}  // namespace dialogs
