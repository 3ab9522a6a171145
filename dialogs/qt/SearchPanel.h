#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/Setup.h"
#include "app/ui/Buttons.h"
#include "app/ui/ImageBox.h"
#include "app/ui/PaintableWnd.h"
#include "dialogs/qt/PanelTooltip.h"
#include "seams/SearchPanels.h"

namespace app {
class Lnf;
class StringTable;
}  // namespace app
namespace platform {
class IUiLoop;
}

namespace dialogs {

// What the three search panels share: a child window that paints its background images, its own
// texts and its owner-drawn children into one buffer; the snapshot box (id 4352); one tooltip;
// the close button (288 at (1, 3)), which posts the main window's hide message with the panel's
// bit; the notices to the main window (app::sendNotify with the panel's id and a code); and the
// settings listener, which re-texts on a language change (0x20000) only and is left when the
// panel goes. The look, the language table, the loop and the settings store must outlive the
// panel.
class SearchPanel : public app::PaintableWnd, public app::ISetupListener {
public:
    static constexpr int kCloseButtonId = 288;
    static constexpr int kSnapshotBoxId = 4352;
    static constexpr int kLanguageChanged = 0x20000;

    ~SearchPanel() override;
    SearchPanel(const SearchPanel&) = delete;
    SearchPanel& operator=(const SearchPanel&) = delete;

    // Builds the window at the rectangle with its id, the snapshot box, the tooltip and the close
    // button, and joins the settings store's listeners. Derived panels extend it.
    virtual void create(int x, int y, int width, int height, QWidget* parent, int id);

    // The operations every panel's interface shares (SearchPanelOf hands them on).
    bool needsCalendar() const { return _needsCalendar; }
    // The snapshot box only, repainted without erasing.
    void clearSnapshot();
    void bringToTop();
    // Bytes that do not decode clear the box.
    void setSnapshot(std::vector<std::uint8_t> encoded);
    void onSetupChanged(int flags) override;

    void paint(QPainter& painter) override;

    app::ImageBox& snapshotBox() { return _snapshotBox; }
    PanelTooltip& tooltip() { return _tooltip; }
    app::ImageButton& closeButton() { return _closeButton; }
    bool isCreated() const { return _created; }

protected:
    // background: the panel's three background images (left, stretched middle, right); closeBit:
    // its bit in the hide message.
    SearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                app::Setup& setup, std::array<int, 3> background, int closeBit, QRect snapshotRect);

    // Sends the main window the panel's notice with this code.
    void notifyParent(int code);
    // The panel's own texts, between the background and the children.
    virtual void paintTexts(QPainter& painter) = 0;
    // The texts of the labels and tooltips, again.
    virtual void retext() = 0;
    // A command of a child other than the close button.
    virtual void onCommand(int id) = 0;
    // A notice of a child.
    virtual void onChildNotify(int id, int code) = 0;

    void addChild(app::PaintableWnd* child) { _children.push_back(child); }
    void setNeedsCalendar(bool needs) { _needsCalendar = needs; }
    const app::Lnf* lnf() const { return _lnf; }
    QString text(std::string_view key) const;
    platform::IUiLoop& loop() { return _loop; }
    // The look's style of a four-state image button from its first image.
    app::LnfStyle buttonStyle(int firstImage) const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    platform::IUiLoop& _loop;
    const app::Lnf* _lnf;
    const app::StringTable& _texts;
    app::Setup& _setup;
    std::array<int, 3> _background;
    int _closeBit;
    QRect _snapshotRect;
    PanelTooltip _tooltip;
    app::ImageBox _snapshotBox;
    app::ImageButton _closeButton;
    std::vector<app::PaintableWnd*> _children;
    bool _created = false;
    bool _listening = false;
    bool _needsCalendar = true;
};

// A search panel as the main window sees it: the base's shared operations behind the panel's
// interface. Base is SearchPanel or a panel base derived from it.
template <class Interface, class Base = SearchPanel>
class SearchPanelOf : public Base, public Interface {
public:
    bool needsCalendar() const override { return SearchPanel::needsCalendar(); }
    void clearSnapshot() override { SearchPanel::clearSnapshot(); }
    void bringToTop() override { SearchPanel::bringToTop(); }
    void setSnapshot(std::vector<std::uint8_t> encoded) override {
        SearchPanel::setSnapshot(std::move(encoded));
    }

protected:
    using Base::Base;
};

}  // namespace dialogs
