#pragma once

#include <QHeaderView>
#include <QString>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "app/lnf/ImageList.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/ImageBox.h"
#include "app/ui/LnfStyle.h"
#include "app/ui/ScrollBar.h"
#include "app/ui/ScrollTarget.h"
#include "foundation/thread/Mutex.h"

namespace app {

// The scroll bars and corner box a tree or list keeps beside itself, as siblings in its parent.
// The native bars stay hidden; these mirror the view's scroll state and drive it.
class AttachedBars {
public:
    static constexpr int verticalId = 4096;
    static constexpr int horizontalId = 4097;
    static constexpr int cornerId = 4098;

    // Creates the bars the styles ask for, and the corner box from image 13 of the vertical style
    // when both are there.
    void attach(QWidget* parent, IScrollTarget* target, const LnfStyle* vertical, const LnfStyle* horizontal,
                int height, int width);
    // Places the bars around the view's geometry in the parent.
    void layout(const QRect& view);
    // With the view: the bars show with it and hide with it.
    void setVisible(bool visible);
    // Recomputes the thumbs from the view's state and schedules their repaint.
    void update();
    // As needed, a bar shows only while the view can scroll its way (and the corner only with
    // both bars): a view whose content fits shows no bar. Otherwise the bars always show with
    // the view.
    void setAsNeeded(bool asNeeded);

    int verticalWidth() const { return _vbar != nullptr ? _vbar->width() : 0; }
    int horizontalHeight() const { return _hbar != nullptr ? _hbar->height() : 0; }
    VerticalScrollBar* vertical() const { return _vbar.get(); }
    HorizontalScrollBar* horizontal() const { return _hbar.get(); }
    ImageBox* corner() const { return _corner.get(); }

private:
    std::unique_ptr<VerticalScrollBar> _vbar;
    std::unique_ptr<HorizontalScrollBar> _hbar;
    std::unique_ptr<ImageBox> _corner;
    std::vector<QWidget*> _attached;
    bool _asNeeded = false;
    bool _shown = true;  // as the view is

    void showAsNeeded();
};

// A Qt item view framed by its own scroll bars: the view plus its bars fill the rectangle given to
// create, and the bars move, show and hide with it.
class BarredView : public QTreeWidget, public IScrollTarget {
public:
    explicit BarredView(QWidget* parent = nullptr);
    ~BarredView() override;

    ScrollInfo scrollInfo(Qt::Orientation orientation) const override;
    int scrollLimit(Qt::Orientation orientation) const override;
    void scroll(Qt::Orientation orientation, ScrollAction action, int position = 0) override;

    int controlId() const { return _id; }
    // Sizes the view so that it and its bars fill the rectangle.
    void setBoxGeometry(const QRect& rect);
    int totalWidth() const { return _totalWidth; }
    int totalHeight() const { return _totalHeight; }
    const AttachedBars& bars() const { return _bars; }
    // A bar only while the view can scroll its way (AttachedBars::setAsNeeded).
    void setBarsAsNeeded(bool asNeeded) { _bars.setAsNeeded(asNeeded); }

protected:
    // Places the view so that it and its bars fill the rectangle.
    void createView(QWidget* parent, int id, const QRect& rect, const LnfStyle* vertical,
                    const LnfStyle* horizontal);
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Qt runs a pending layout from within the view's paint. What a layout changes (the native
    // ranges, the margins, our bars and their arrows' enabled states) is settled only outside a
    // paint: asked for while painting, it is posted, so that no widget changes while one paints.
    void updateGeometries() final;
    // The layout itself, never called while the view paints.
    virtual void settleGeometries();
    // The one-pixel frame from the box's top left over the whole box, so only its left and top
    // edges fall inside the view.
    void paintFrame(QPainter& painter, QColor colour) const;

private:
    void relayout();
    void scrollStateChanged();
    void settleAfterPaint();

    QtScrollTarget _scrollTarget{*this};
    AttachedBars _bars;
    int _id = 0;
    int _totalWidth = 0;
    int _totalHeight = 0;
    bool _painting = false;
    bool _settlePosted = false;
};

// The skinned tree: colours 0 background, 1 top-level text, 2 deeper text, 3 selected background,
// 4 selected text, 5 frame, 6 and 7 tooltip background and text; font 8. Items show images of
// the tree's image list, the expanded image right after the collapsed one.
class TreeBox : public BarredView {
public:
    explicit TreeBox(QWidget* parent = nullptr);
    ~TreeBox() override;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style,
                        const LnfStyle* verticalStyle, const LnfStyle* horizontalStyle);

    // Not owned; must outlive the tree.
    void setImageList(const ImageList* images);
    // A new item under the parent (null for the top level) with an image and a selected image.
    QTreeWidgetItem* insertItem(const QString& text, QTreeWidgetItem* parent, int image, int selectedImage);
    int itemImage(const QTreeWidgetItem* item) const;
    int itemSelectedImage(const QTreeWidgetItem* item) const;
    void setItemImage(QTreeWidgetItem* item, int image, int selectedImage) {
        setImages(item, image, selectedImage);
    }
    // Where the item's icon is drawn, in the viewport.
    QRect iconRect(const QTreeWidgetItem* item) const;

    const LnfStyle& lnfStyle() const { return _style; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Delegate;
    void setImages(QTreeWidgetItem* item, int image, int selectedImage);
    void shiftImages(QTreeWidgetItem* item, int by);

    LnfStyle _style;
    const ImageList* _images = nullptr;
    Delegate* _delegate = nullptr;  // owned by the view
};

// Where a list with owner data finds its rows: asked each time the list paints or reads a row,
// never copied into the list.
class IReportRows {
public:
    virtual ~IReportRows() = default;
    virtual QString rowText(int row, int column) const = 0;
    // An image of the list's small image list; -1 for none.
    virtual int rowImage(int row) const = 0;
};

// The report rows shared by the skinned list and the sortable list: the list-view operations the
// dialogs use, by row index. Each row keeps an integer of its owner's.
class ReportList : public BarredView {
public:
    explicit ReportList(QWidget* parent = nullptr);

    int insertItem(int index, const QString& text);
    bool setItemText(int row, int column, const QString& text);
    QString itemText(int row, int column) const;
    bool setItemData(int row, qint64 value);
    qint64 itemData(int row) const;
    bool setItemImage(int row, int image);
    int itemImage(int row) const;
    bool deleteItem(int row);
    void deleteAllItems();
    int itemCount() const { return topLevelItemCount(); }
    int selectedCount() const;
    // The first row after start (-1 for the first row) that is selected, or any row when
    // selectedOnly is false; -1 when there is none.
    int getNextItem(int start, bool selectedOnly) const;
    int getLastSelectedItem() const;
    // Selects the row, alone, and makes it the focused row.
    void selectRow(int row);
    // Scrolls until the whole row is shown.
    void ensureVisible(int row);

    int insertColumn(int index, const QString& text, int width);
    bool deleteColumn(int index);
    int columnCountOf() const { return _columns; }

    // Not owned; must outlive the list.
    void setSmallImageList(const ImageList* images);
    const ImageList* smallImageList() const { return _images; }

    // Owner data: the rows' texts and images stay with their owner, who answers for the rows the
    // list paints or reads. Changing every row then costs a repaint of the rows on screen, not a
    // list item each. Such a list is only given its number of rows: insertItem, deleteItem and
    // the item setters are not for it. Set before the first row; not owned, and must outlive the
    // list or be taken back with null, after which the rows read empty.
    void setOwnerData(const IReportRows* rows);
    bool hasOwnerData() const { return _ownerRows != nullptr; }
    // An owner-data list's number of rows. Rows come and go at the bottom; the selection stays on
    // its row number, as the owner's data below it may have moved.
    void setItemCountEx(int count);
    // Repaints the rows on screen from the owner's data.
    void redrawItems();

protected:
    QTreeWidgetItem* row(int index) const { return topLevelItem(index); }
    void showImage(QTreeWidgetItem* item) const;

private:
    class OwnerDataItem;
    QVariant ownerItemData(int index, int column, int role) const;

    const ImageList* _images = nullptr;
    std::vector<QIcon> _icons;  // of _images, for owner-data rows
    const IReportRows* _ownerRows = nullptr;
    int _columns = 0;
};

// The list's column header painted from images: 2 stretched over it, 0 at the left (its height is
// the header's), 1 at the right, 3 right of each column; texts in colour 5 and font 4.
class ListBoxHeader : public QHeaderView {
public:
    explicit ListBoxHeader(QWidget* parent = nullptr);

    void setStyle(const LnfStyle& style);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LnfStyle _style;
    int _textAlign = 0;
    int _lineAlign = 1;
};

// The skinned single-selection report list: colours 0 background, 1 text, 2 selected background,
// 3 selected text, 4 grid, 5 frame; font 6. Every row is rowHeight high.
class ListBox : public ReportList {
public:
    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, int reserved,
                        const LnfStyle& style, const LnfStyle* headerStyle, const LnfStyle* verticalStyle,
                        const LnfStyle* horizontalStyle);
    // The small image's height, or the font's pixel height, plus one.
    int rowHeight() const;

    ListBoxHeader* listHeader() const { return _header; }
    const LnfStyle& lnfStyle() const { return _style; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // With header images the rows start on the header's last pixel row, which the images are
    // drawn for.
    void settleGeometries() override;

private:
    class Delegate;

    LnfStyle _style;
    ListBoxHeader* _header = nullptr;  // owned by the view
    bool _laying = false;              // a layout pass runs; the resizes it makes re-enter
    int _reserved = 0;
};

// A plain report list that sorts its rows by a clicked column. Rows with equal texts keep the
// order this quicksort leaves them in, which users see, so Qt's sort is not used.
class SortableListCtrl : public ReportList {
public:
    explicit SortableListCtrl(QWidget* parent = nullptr);

    virtual void sort(int column, bool ascending);
    int sortColumn() const { return _sortColumn; }
    bool ascending() const { return _ascending; }
    // The owning page locks it while it changes or reads the rows; the control never takes it.
    foundation::Mutex& mutex() { return _mutex; }

private:
    void onColumnClick(int column);
    void quicksort(int lo, int hi);
    void swapRows(int a, int b);

    // lock rule: the owning page holds it over its own reads and changes of the rows, which live
    // in the Qt list, not in members.
    foundation::Mutex _mutex;
    std::vector<QString> _keys;  // the sorted column's texts while a sort runs
    int _sortColumn = -1;
    bool _ascending = false;
};

}  // namespace app
