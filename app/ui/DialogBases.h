#pragma once

#include <QDialog>
#include <QTabWidget>
#include <memory>

namespace app {

// The base of the tabbed setup dialogs: a tab widget that fills the dialog down to a margin above
// its button row, whose anchor control marks the row's top.
class AbstractSetupDialog : public QDialog {
public:
    // The dialog takes the anchor as its own child.
    explicit AbstractSetupDialog(std::unique_ptr<QWidget> anchor, QWidget* parent = nullptr);

    // Places the tab widget 6 pixels inside the client area, its bottom 6 above the anchor's top;
    // from then on resizes keep it so.
    virtual void initDialog();

    QTabWidget* tabs() const { return _tabs; }
    QWidget* anchor() const { return _anchor; }
    bool isInitialised() const { return _initialised; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _anchor;   // owned by the dialog as its child
    QTabWidget* _tabs;  // owned by the dialog as its child
    bool _initialised = false;
};

// A page of a setup dialog, put in the place of a placeholder control. The dialogs that call the
// hook loadDefaults map it onto resetDefaults.
class AbstractTabPage : public QWidget {
public:
    explicit AbstractTabPage(QWidget* parent = nullptr) : QWidget(parent) {}

    // Takes the placeholder's geometry in the parent's coordinates and stacks directly under it.
    virtual void create(QWidget* parent, QWidget* placeholder);
    // Stores the page's values; false keeps the dialog open.
    virtual bool save() { return true; }
    virtual void resetDefaults() {}
    virtual void load() {}
};

}  // namespace app
