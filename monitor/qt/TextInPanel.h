#pragma once

#include <QString>
#include <memory>

#include "app/ui/Lists.h"
#include "app/ui/PaintableWnd.h"
#include "monitor/TextInIntake.h"
#include "seams/DebugLine.h"
#include "seams/PanelSlots.h"

namespace app {
class Lnf;
class StringTable;
}  // namespace app

namespace monitor {

// The list the text-in panel shows its lines in: the skinned one-column list, driven by the
// panel's intake, telling it of every click.
class TextInListBox final : public app::ListBox, public ITextInList {
public:
    explicit TextInListBox(std::function<void()> onClick) : _onClick(std::move(onClick)) {}

    int count() const override { return itemCount(); }
    void insert(int index, std::string_view text) override;
    void remove(int index) override;
    void removeAll() override;
    int lastSelected() const override { return getLastSelectedItem(); }
    void unselectAll() override;
    void showLastRow() override;
    void showFirstRow() override;
    void scrollOneRowDown() override;
    void setWide(bool wide) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onClick;
};

// The text-in panel: the playback camera's site in the site box, and below it the text-in
// lines of the playback in recording order (see TextInIntake). UI thread only.
class TextInPanel final : public app::PaintableWnd, public ITextInPanel {
public:
    static constexpr int kControlId = 2313;
    static constexpr int kListId = 4096;
    static constexpr QRect kListRect{10, 146, 287, 336};
    static constexpr int kWideColumn = 490;

    // Each must outlive the panel; lnf may be null.
    struct Parts {
        const app::Lnf* lnf;
        const app::StringTable& texts;
        DebugLine debugLine;
    };

    explicit TextInPanel(Parts parts);
    ~TextInPanel() override;
    TextInPanel(const TextInPanel&) = delete;
    TextInPanel& operator=(const TextInPanel&) = delete;

    void create(int left, int width, int top, int height, QWidget* parent);

    void setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                     std::string_view cameraText) override;
    void clearSiteInfo() override;
    void reset() override;
    void setSuppressed(bool suppressed) override;
    void setJumpRequested(bool requested) override;
    void setOrder(bool forward) override;
    void addLine(std::string_view text, bool before, bool after) override;

    void paint(QPainter& painter) override;

    // For tests.
    TextInListBox* list() const { return _list; }
    const TextInIntake* intake() const { return _intake.get(); }
    // The site box's four lines as painted.
    std::array<QString, 4> siteTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int designedHeight() const;

    Parts _parts;
    QString _siteName;
    QString _address;
    QString _description;
    QString _camera;
    TextInListBox* _list = nullptr;  // a child of the panel once created
    std::unique_ptr<TextInIntake> _intake;
    app::LnfStyle _listStyle;
    app::LnfStyle _verticalStyle;
    app::LnfStyle _horizontalStyle;
};

}  // namespace monitor
