#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/ui/Buttons.h"
#include "app/ui/Lists.h"
#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"

namespace app {

// A drop-down box: the chosen row's text in a box as high as image 3, a drop button (id 256,
// images 3-6) and a pop-up list (id 257) below the box. Colours 0 background, 1 text, 2 border;
// font 7. A choice in the list notifies the box's parent; the owner then reads selected, text and
// data.
class DropBox : public PaintableWnd {
public:
    static constexpr int buttonId = 256;
    static constexpr int listId = 257;

    // The pop-up that holds the list. A click in the list or Enter reports a choice to the box; a
    // click outside hides it with no choice.
    class DropList;

    explicit DropBox(QWidget* parent = nullptr);
    ~DropBox() override;

    virtual void create(int x, int y, int width, QWidget* parent, int id, const LnfStyle& style,
                        const LnfStyle& listStyle, const LnfStyle& verticalStyle);
    // The new row's index; -1 without a list.
    int insertItem(int index, const QString& text, qint64 data);
    // Selects the row, keeps its text and data, repaints and notifies the parent; answers the
    // index, -1 without a list. An index outside the rows leaves no choice (-1, empty, 0).
    int setCurSel(int index);
    // Shows the list below the box with the current row selected; nothing without rows.
    void open();

    int selected() const { return _selected; }
    const QString& text() const { return _text; }
    qint64 data() const { return _data; }
    ListBox* list() const { return _list.get(); }
    QWidget* dropList() const;
    ImageButton* button() const { return _button.get(); }

    void paint(QPainter& painter) override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void onChoice();

    LnfStyle _style;
    std::unique_ptr<ImageButton> _button;
    std::unique_ptr<DropList> _dropList;
    std::unique_ptr<ListBox> _list;
    int _selected = -1;
    QString _text;
    qint64 _data = 0;
};

}  // namespace app
