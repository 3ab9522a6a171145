/*
 * Implements the tree and list controls on top of QTreeWidget, with styled scroll bars standing
 * beside the view in place of Qt's. A change of a hidden native bar reaches scrollStateChanged(),
 * which refreshes the styled bars, or, during a paint, posts that work for afterwards. Each
 * create() stores the style, sets fonts and colours and ends in createView(), which attaches the
 * bars and shows the view. Rows keep image numbers and data under private item roles; delegates
 * and showImage() turn the numbers into icons made once per image list. Owner-data rows store
 * nothing and ask their owner through ownerItemData().
 */
#include "app/ui/Lists.h"

#include <QApplication>
#include <QFontInfo>
#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <utility>

namespace app {
namespace {

// Roles above Qt::UserRole are free for applications, so these do not collide with the ones Qt
// reads.
constexpr int imageRole = Qt::UserRole + 1;
constexpr int selectedImageRole = Qt::UserRole + 2;
constexpr int dataRole = Qt::UserRole + 3;
const QColor disabledText = QColor::fromRgb(128, 128, 128);

// Code unit by code unit as unsigned 16-bit values: no locale, case counts.
int compareUnits(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < common; ++k) {
        const char16_t x = a.at(k).unicode();
        const char16_t y = b.at(k).unicode();
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With equal beginnings the shorter text comes first: "ab" before "abc". By unit value "B"
    // (66) comes before "a" (97).
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The image as it stands in every mode: a selected item shows its own selected image, never a
// tinted one.
QIcon iconOf(const QImage& image) {
    const QPixmap pixmap = QPixmap::fromImage(image);
    QIcon icon(pixmap);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// An icon's position is its image number. A null list gives no icons, so each number then fails
// the callers' range check and no icon is shown.
std::vector<QIcon> iconsOf(const ImageList* images) {
    std::vector<QIcon> icons;
    if (images != nullptr) {
        for (int i = 0; i < images->count(); ++i) {
            icons.push_back(iconOf(images->image(i)));
        }
    }
    return icons;
}

void applyColours(QPalette& palette, const QColor& text, const QColor& background, const QColor& selectedText,
                  const QColor& selectedBackground) {
    // Without a colour group, setColor() writes the active, inactive and disabled groups alike.
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::HighlightedText, selectedText);
    palette.setColor(QPalette::Highlight, selectedBackground);
}

}  // namespace

// ---- AttachedBars ----

void AttachedBars::attach(QWidget* parent, IScrollTarget* target, const LnfStyle* vertical,
                          const LnfStyle* horizontal, int height, int width) {
    // The bars are created on the view's parent, so they are siblings of the view and have to be
    // placed, shown and hidden along with it. _attached lists them for that, while the unique
    // pointers own them.
    if (vertical != nullptr) {
        _vbar = std::make_unique<VerticalScrollBar>();
        _vbar->setOwner(target);
        _vbar->create(0, 0, height, parent, verticalId, *vertical);
        _attached.push_back(_vbar.get());
    }
    if (horizontal != nullptr) {
        _hbar = std::make_unique<HorizontalScrollBar>();
        _hbar->setOwner(target);
        _hbar->create(0, 0, width, parent, horizontalId, *horizontal);
        _attached.push_back(_hbar.get());
    }
    // The corner fills the square between two bars, so it needs both. Image 13 of the vertical
    // style becomes its image 0, which also fixes its size in place of the zeros passed below.
    if (vertical != nullptr && horizontal != nullptr) {
        LnfStyle cornerStyle;
        cornerStyle.image(0) = LnfStyle(*vertical).image(13);
        _corner = std::make_unique<ImageBox>();
        _corner->create(0, 0, 0, 0, parent, cornerId, cornerStyle);
        _attached.push_back(_corner.get());
    }
}

void AttachedBars::layout(const QRect& view) {
    const int w = view.width();
    const int h = view.height();
    if (_vbar != nullptr) {
        // The bar stands just right of the view. With a horizontal bar present it is one pixel
        // longer and runs into the corner: a view 100 high gives a bar 101 high.
        _vbar->setGeometry(view.x() + w, view.y(), _vbar->width(), h + (_hbar != nullptr ? 1 : 0));
        _vbar->layoutArrows(_vbar->width(), _vbar->height());
    }
    if (_hbar != nullptr) {
        _hbar->setGeometry(view.x(), view.y() + h, w + (_vbar != nullptr ? 1 : 0), _hbar->height());
        _hbar->layoutArrows(_hbar->width(), _hbar->height());
    }
    if (_corner != nullptr) {
        _corner->move(view.x() + w, view.y() + h);
    }
    update();
}

void AttachedBars::setVisible(bool visible) {
    // Remembered even when the bars are shown as needed, because showAsNeeded() and setAsNeeded()
    // both start from it.
    _shown = visible;
    if (_asNeeded) {
        showAsNeeded();
        return;
    }
    for (QWidget* window : _attached) {
        window->setVisible(visible);
    }
}

void AttachedBars::setAsNeeded(bool asNeeded) {
    _asNeeded = asNeeded;
    // Applies the new mode at once; switching it off brings back the bars that were hidden for
    // having nothing to scroll.
    setVisible(_shown);
}

// A bar shows if the view is shown and there is something to scroll in its direction; the corner
// shows if both bars do.
void AttachedBars::showAsNeeded() {
    const bool vertical = _vbar != nullptr && _shown && _vbar->canScroll();
    const bool horizontal = _hbar != nullptr && _shown && _hbar->canScroll();
    if (_vbar != nullptr) {
        _vbar->setVisible(vertical);
    }
    if (_hbar != nullptr) {
        _hbar->setVisible(horizontal);
    }
    if (_corner != nullptr) {
        _corner->setVisible(vertical && horizontal);
    }
}

void AttachedBars::update() {
    for (ScrollBar* bar : {static_cast<ScrollBar*>(_vbar.get()), static_cast<ScrollBar*>(_hbar.get())}) {
        if (bar != nullptr) {
            // Scheduled, not immediate: the view's ranges change inside its own layout passes.
            bar->update(false);
            // The cast picks QWidget's own update(), which posts a paint event instead of painting
            // now.
            static_cast<QWidget*>(bar)->update();
        }
    }
    // A new range may have changed whether a bar can scroll, so visibility is worked out again.
    if (_asNeeded) {
        showAsNeeded();
    }
}

// ---- BarredView ----

BarredView::BarredView(QWidget* parent) : QTreeWidget(parent) {
    // Every change of content or scroll state ends in a change of a native bar's range or value,
    // which our bars follow.
    for (QScrollBar* native : {verticalScrollBar(), horizontalScrollBar()}) {
        // In the two connections the lambdas have the view as context, which is what lets the
        // destructor cut them by receiver.
        connect(native, &QScrollBar::rangeChanged, this, [this] { scrollStateChanged(); });
        connect(native, &QScrollBar::valueChanged, this, [this] { scrollStateChanged(); });
    }
}

BarredView::~BarredView() {
    // Qt's own destructors run after ours and may still signal; nothing of ours is left to answer.
    QObject::disconnect(this, nullptr, this, nullptr);
    // The selection model and the header are here for the subclasses: ListBox listens to the
    // first, SortableListCtrl to the second, and their parts of the object are already gone at
    // this point.
    for (QObject* sender : std::initializer_list<QObject*>{verticalScrollBar(), horizontalScrollBar(),
                                                           selectionModel(), header()}) {
        if (sender != nullptr) {
            sender->disconnect(this);
        }
    }
}

// This call and the two after it are how the styled bars read and move the view; each is passed on
// to _scrollTarget.
ScrollInfo BarredView::scrollInfo(Qt::Orientation orientation) const {
    return _scrollTarget.scrollInfo(orientation);
}

int BarredView::scrollLimit(Qt::Orientation orientation) const {
    return _scrollTarget.scrollLimit(orientation);
}

void BarredView::scroll(Qt::Orientation orientation, ScrollAction action, int position) {
    _scrollTarget.scroll(orientation, action, position);
}

void BarredView::createView(QWidget* parent, int id, const QRect& rect, const LnfStyle* vertical,
                            const LnfStyle* horizontal) {
    // Changing the parent hides a widget, which is why show() is called at the end.
    setParent(parent);
    _id = id;
    // Hidden native bars still keep and signal their range and value, which the constructor's
    // connections rely on.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Goes before setBoxGeometry(), which takes the bars' sizes off the box.
    _bars.attach(parent, this, vertical, horizontal, rect.height(), rect.width());
    setBoxGeometry(rect);
    show();
}

// The rectangle is the outer box, bars included. A box 200 wide with a vertical bar of 16 gives a
// view of 184; relayout() then puts the bar at 184 and adds up to a total of 200 again.
void BarredView::setBoxGeometry(const QRect& rect) {
    setGeometry(rect.x(), rect.y(), rect.width() - _bars.verticalWidth(),
                rect.height() - _bars.horizontalHeight());
    // Called directly as well, since an unchanged geometry brings no resize or move event.
    relayout();
}

bool BarredView::event(QEvent* event) {
    // ShowToParent and HideToParent report the view's own visibility even while the parent is
    // hidden, so the sibling bars keep in step in that case too.
    if (event->type() == QEvent::ShowToParent) {
        _bars.setVisible(true);
    } else if (event->type() == QEvent::HideToParent) {
        _bars.setVisible(false);
    }
    return QTreeWidget::event(event);
}

bool BarredView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::Paint) {
        return QTreeWidget::viewportEvent(event);
    }
    // Tells the outermost paint from a nested one. The outermost sets the flag back to false; a
    // nested one leaves it true, as the paint around it is still running.
    const bool outer = !_painting;
    _painting = true;
    const bool handled = QTreeWidget::viewportEvent(event);
    _painting = !outer;
    return handled;
}

void BarredView::updateGeometries() {
    // Qt can run its pending layout from inside a paint. Moving the header, the viewport or the
    // bars then would change the geometry being painted, so the work waits.
    if (_painting) {
        settleAfterPaint();
        return;
    }
    settleGeometries();
}

// The step that subclasses extend; it is reached through updateGeometries(), so an override runs
// outside a paint.
void BarredView::settleGeometries() {
    QTreeWidget::updateGeometries();
}

void BarredView::scrollStateChanged() {
    if (_painting) {
        settleAfterPaint();
        return;
    }
    _bars.update();
}

void BarredView::settleAfterPaint() {
    // Several requests during one paint share a single posted call.
    if (_settlePosted) {
        return;
    }
    _settlePosted = true;
    // Dropped with the view when it goes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a request made while this call runs is posted again instead of
            // being dropped.
            _settlePosted = false;
            updateGeometries();
            // The ranges may stand as the paint's layout left them, and then nothing signals.
            _bars.update();
        },
        Qt::QueuedConnection);
}

void BarredView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    relayout();
}

// The bars are not children of the view, so a move does not carry them along; relayout() does.
void BarredView::moveEvent(QMoveEvent* event) {
    QTreeWidget::moveEvent(event);
    relayout();
}

void BarredView::relayout() {
    _bars.layout(geometry());
    // The totals are the outer size, bars included, that paintFrame() outlines.
    _totalWidth = width() + _bars.verticalWidth();
    _totalHeight = height() + _bars.horizontalHeight();
}

void BarredView::paintFrame(QPainter& painter, QColor colour) const {
    // The painter works in viewport coordinates, so the box's corner lies at minus the viewport's
    // origin. Under a 20-pixel header the viewport starts at 19, the outline starts at -19, and
    // its top edge is clipped away.
    const QPoint origin = viewport()->geometry().topLeft();
    drawOutline(painter, QRect(-origin.x(), -origin.y(), _totalWidth, _totalHeight), colour);
}

// ---- TreeBox ----

class TreeBox::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(TreeBox& tree) : QStyledItemDelegate(&tree), _tree(tree) {}

    void setImages(const ImageList* images) { _icons = iconsOf(images); }

    // Builds the same option that painting uses and asks the style where the icon goes, so a click
    // is tested against the place where the icon is drawn.
    QRect decorationRect(const QModelIndex& index, const QRect& itemRect) const {
        QStyleOptionViewItem option;
        option.initFrom(&_tree);
        // Set after initFrom(), which fills in the rectangle of the whole widget.
        option.rect = itemRect;
        initStyleOption(&option, index);
        return _tree.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, &_tree);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        LnfStyle& style = _tree._style;
        // Top-level items take text colour 1, items with a parent colour 2.
        const bool deeper = index.parent().isValid();
        applyColours(option->palette, gdiColor(style.color(deeper ? 2 : 1)), gdiColor(style.color(0)),
                     gdiColor(style.color(4)), gdiColor(style.color(3)));
        // Without this state the style draws no focus frame round the item.
        option->state &= ~QStyle::State_HasFocus;
        const bool selected = (option->state & QStyle::State_Selected) != 0;
        const QVariant key = index.data(selected ? selectedImageRole : imageRole);
        const int image = key.isValid() ? key.toInt() : -1;
        // A missing number reads as -1 and, like one past the last icon, leaves the item without a
        // decoration.
        if (image >= 0 && image < static_cast<int>(_icons.size())) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = _icons[static_cast<std::size_t>(image)];
            option->decorationSize = _tree.iconSize();
        }
    }

private:
    TreeBox& _tree;
    std::vector<QIcon> _icons;
};

TreeBox::TreeBox(QWidget* parent) : BarredView(parent) {
    _delegate = new Delegate(*this);  // owned by the view as its QObject child
    setItemDelegate(_delegate);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The mouse handlers below do the toggling, so Qt's own expanding on a double click is off.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { sendNotify(this, controlId()); });
    // Expanding moves the item to the next image and collapsing moves it back, so the two shifts
    // have to stay paired.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { shiftImages(item, 1); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { shiftImages(item, -1); });
}

TreeBox::~TreeBox() = default;

void TreeBox::create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style,
                     const LnfStyle* verticalStyle, const LnfStyle* horizontalStyle) {
    _style = style;
    // Without font 8 in the style the view keeps the font it has.
    if (_style.hasFont(8)) {
        setFont(*_style.font(8));
    }
    QPalette colours = palette();
    applyColours(colours, gdiColor(_style.color(1)), gdiColor(_style.color(0)), gdiColor(_style.color(4)),
                 gdiColor(_style.color(3)));
    colours.setColor(QPalette::ToolTipBase, gdiColor(_style.color(6)));
    colours.setColor(QPalette::ToolTipText, gdiColor(_style.color(7)));
    setPalette(colours);
    // Comes last because it shows the view, by then with its font and colours set.
    createView(parent, id, QRect(x, y, width, height), verticalStyle, horizontalStyle);
}

void TreeBox::setImageList(const ImageList* images) {
    _images = images;
    // The icons are made here, once; a later change to the image list shows after another call.
    _delegate->setImages(images);
    if (images != nullptr) {
        setIconSize(images->size());
    }
    viewport()->update();
}

QTreeWidgetItem* TreeBox::insertItem(const QString& text, QTreeWidgetItem* parent, int image,
                                     int selectedImage) {
    auto* item = new QTreeWidgetItem(QStringList{text});  // owned by the tree once inserted
    // Done before the item joins the tree, so no change is signalled. The numbers are those of the
    // collapsed state, in which an item starts.
    setImages(item, image, selectedImage);
    if (parent != nullptr) {
        parent->addChild(item);
    } else {
        addTopLevelItem(item);
    }
    return item;
}

int TreeBox::itemImage(const QTreeWidgetItem* item) const {
    return item->data(0, imageRole).toInt();
}

int TreeBox::itemSelectedImage(const QTreeWidgetItem* item) const {
    return item->data(0, selectedImageRole).toInt();
}

QRect TreeBox::iconRect(const QTreeWidgetItem* item) const {
    const QModelIndex index = indexFromItem(item);
    return _delegate->decorationRect(index, visualRect(index));
}

void TreeBox::setImages(QTreeWidgetItem* item, int image, int selectedImage) {
    item->setData(0, imageRole, image);
    item->setData(0, selectedImageRole, selectedImage);
}

// The image list holds each item's expanded image right after its collapsed one.
void TreeBox::shiftImages(QTreeWidgetItem* item, int by) {
    // An item inserted with images 4 and 6 shows 5 and 7 while expanded, and 4 and 6 again once
    // collapsed.
    setImages(item, itemImage(item) + by, itemSelectedImage(item) + by);
}

void TreeBox::paintEvent(QPaintEvent* event) {
    BarredView::paintEvent(event);
    QPainter painter(viewport());
    // Drawn after the items, so no row covers the outline.
    paintFrame(painter, gdiColor(_style.color(5)));
}

void TreeBox::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // A press on a parent's icon both selects and toggles. The base handler runs first, so the
    // item is selected before its children appear or go.
    if (event->button() == Qt::LeftButton && item != nullptr && item->childCount() > 0 &&
        iconRect(item).contains(event->position().toPoint())) {
        BarredView::mousePressEvent(event);
        item->setExpanded(!item->isExpanded());
        return;
    }
    if (event->button() == Qt::LeftButton && item != nullptr) {
        // Selects the item also where Qt may take the press for expanding alone, as on a branch
        // mark.
        setCurrentItem(item);
    }
    BarredView::mousePressEvent(event);
}

void TreeBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click on an icon toggles again, as a click does; on a label a
    // double click toggles a parent.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && item != nullptr && item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
        // The base handler is skipped for a parent, so Qt reports no double click for it.
        return;
    }
    BarredView::mouseDoubleClickEvent(event);
}

// ---- ReportList ----

// A row of an owner-data list: it holds nothing but its row number, which never changes, since
// such rows are only added and removed at the bottom.
class ReportList::OwnerDataItem final : public QTreeWidgetItem {
public:
    OwnerDataItem(const ReportList& list, int index)
        : QTreeWidgetItem(UserType), _list(list), _index(index) {}

    // Nothing is stored or cached here, so a change in the owner's rows needs a repaint and no
    // item update.
    QVariant data(int column, int role) const override { return _list.ownerItemData(_index, column, role); }

private:
    const ReportList& _list;
    int _index;
};

ReportList::ReportList(QWidget* parent) : BarredView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Qt then measures one row and uses its height for the others, which keeps the layout of long
    // lists cheap.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The vertical scroll value counts rows, so a page begins at the top of a row; the grid in
    // ListBox::paintEvent() depends on that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Qt's column count is 1 while _columns is still 0. The first insertColumn() takes this column
    // over instead of adding one.
    setColumnCount(1);
}

int ReportList::insertItem(int index, const QString& text) {
    // An index out of range is moved to the nearest end, so 99 in a list of three rows inserts at
    // 3, and 3 is answered.
    index = std::clamp(index, 0, itemCount());
    auto* item = new QTreeWidgetItem(QStringList{text});  // owned by the list once inserted
    item->setData(0, dataRole, qint64{0});
    insertTopLevelItem(index, item);
    return index;
}

bool ReportList::setItemText(int index, int column, const QString& text) {
    QTreeWidgetItem* item = row(index);
    // Column 0 can be written even before a column was inserted, hence the limit of at least 1.
    if (item == nullptr || column < 0 || column >= std::max(_columns, 1)) {
        return false;
    }
    item->setText(column, text);
    return true;
}

QString ReportList::itemText(int index, int column) const {
    const QTreeWidgetItem* item = row(index);
    return item != nullptr ? item->text(column) : QString();
}

bool ReportList::setItemData(int index, qint64 value) {
    QTreeWidgetItem* item = row(index);
    if (item == nullptr) {
        return false;
    }
    item->setData(0, dataRole, value);
    return true;
}

qint64 ReportList::itemData(int index) const {
    const QTreeWidgetItem* item = row(index);
    // A row that is not there reads as 0, the same as a row whose data was not set.
    return item != nullptr ? item->data(0, dataRole).toLongLong() : 0;
}

bool ReportList::setItemImage(int index, int image) {
    QTreeWidgetItem* item = row(index);
    if (item == nullptr) {
        return false;
    }
    // The number is kept even if no icon exists for it yet; setSmallImageList() looks at it again.
    item->setData(0, imageRole, image);
    showImage(item);
    return true;
}

int ReportList::itemImage(int index) const {
    const QTreeWidgetItem* item = row(index);
    const QVariant image = item != nullptr ? item->data(0, imageRole) : QVariant();
    return image.isValid() ? image.toInt() : -1;
}

// Turns the stored number into the icon Qt draws. No number, or one outside the list, clears an
// icon shown before.
void ReportList::showImage(QTreeWidgetItem* item) const {
    const QVariant key = item->data(0, imageRole);
    const int image = key.isValid() ? key.toInt() : -1;
    // The icons made once when the list was set: a page of rows converts no image.
    if (image >= 0 && image < static_cast<int>(_icons.size())) {
        item->setIcon(0, _icons[static_cast<std::size_t>(image)]);
    } else {
        item->setIcon(0, QIcon());
    }
}

bool ReportList::deleteItem(int index) {
    // Taking the item out passes its ownership to this pointer, which deletes it on return.
    std::unique_ptr<QTreeWidgetItem> taken(index >= 0 && index < itemCount() ? takeTopLevelItem(index)
                                                                             : nullptr);
    return taken != nullptr;
}

void ReportList::deleteAllItems() {
    // Removes the rows; the columns and their titles stay.
    clear();
}

int ReportList::selectedCount() const {
    return static_cast<int>(selectedItems().size());
}

int ReportList::getNextItem(int start, bool selectedOnly) const {
    // The search starts after the given row: -1 begins at row 0 and 2 begins at row 3.
    for (int i = std::max(start + 1, 0); i < itemCount(); ++i) {
        if (!selectedOnly || row(i)->isSelected()) {
            return i;
        }
    }
    return -1;
}

int ReportList::getLastSelectedItem() const {
    // From the selection's own ranges rather than a pass over every row: the text-in panel asks
    // for each line it takes into a list of a thousand.
    int last = -1;
    // A selected row comes up once for each of its columns; taking the largest row number makes
    // the repeats harmless.
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (!index.parent().isValid()) {
            last = std::max(last, index.row());
        }
    }
    return last;
}

void ReportList::selectRow(int index) {
    if (QTreeWidgetItem* item = row(index)) {
        setCurrentItem(item);
        item->setSelected(true);
    }
}

void ReportList::ensureVisible(int index) {
    if (QTreeWidgetItem* item = row(index)) {
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

int ReportList::insertColumn(int index, const QString& text, int width) {
    index = std::clamp(index, 0, _columns);
    // A further column is added at the right end, and the texts then move right to free the wanted
    // place. Going from the last column down reads each text before it is overwritten: with A, B,
    // C and index 1, C goes to 3, B goes to 2 and column 1 is emptied. Images and data sit on
    // column 0 and do not move.
    if (_columns > 0) {
        setColumnCount(_columns + 1);
        QTreeWidgetItem* head = headerItem();
        for (int column = _columns; column > index; --column) {
            head->setText(column, head->text(column - 1));
            for (int i = 0; i < itemCount(); ++i) {
                row(i)->setText(column, row(i)->text(column - 1));
            }
        }
        for (int i = 0; i < itemCount(); ++i) {
            row(i)->setText(index, QString());
        }
    }
    ++_columns;
    headerItem()->setText(index, text);
    setColumnWidth(index, width);
    return index;
}

bool ReportList::deleteColumn(int index) {
    if (index < 0 || index >= _columns) {
        return false;
    }
    QTreeWidgetItem* head = headerItem();
    // Moves titles, widths and texts one place left, from the gap upwards, and then drops the last
    // column.
    for (int column = index; column + 1 < _columns; ++column) {
        head->setText(column, head->text(column + 1));
        setColumnWidth(column, columnWidth(column + 1));
        for (int i = 0; i < itemCount(); ++i) {
            row(i)->setText(column, row(i)->text(column + 1));
        }
    }
    --_columns;
    // One Qt column remains when the last of ours goes, the state the constructor sets up.
    setColumnCount(std::max(_columns, 1));
    return true;
}

void ReportList::setSmallImageList(const ImageList* images) {
    _images = images;
    _icons = iconsOf(images);
    if (images != nullptr) {
        setIconSize(images->size());
    }
    // Owner-data rows hold no icon; ownerItemData() takes theirs from _icons when it is asked.
    if (_ownerRows == nullptr) {
        for (int i = 0; i < itemCount(); ++i) {
            showImage(row(i));
        }
    }
    // A new icon size can change the row height, so the rows are laid out again.
    doItemsLayout();
}

void ReportList::setOwnerData(const IReportRows* rows) {
    // Set before setItemCountEx(), which does nothing without it. The pointer is not owned and is
    // read each time a row is drawn, so the rows have to stay alive as long as they are set.
    _ownerRows = rows;
}

void ReportList::setItemCountEx(int count) {
    if (_ownerRows == nullptr) {
        return;
    }
    // Rows come and go at the bottom alone, so the others keep their numbers: from 5 to 3 removes
    // rows 3 and 4, and from 3 to 5 appends them again.
    count = std::max(count, 0);
    const int now = itemCount();
    if (count < now) {
        // Qt would move a removed current row, and with it the selection, to a row the owner never
        // picked.
        if (currentIndex().isValid() && currentIndex().row() >= count) {
            // NoUpdate clears the current row and leaves the selection of the remaining rows
            // untouched.
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        model()->removeRows(count, now - count);
    } else if (count > now) {
        QList<QTreeWidgetItem*> added;
        added.reserve(count - now);
        for (int index = now; index < count; ++index) {
            added.push_back(new OwnerDataItem(*this, index));  // owned by the list once inserted
        }
        // One insertion for the whole block, so the view hears of one change and not of one per
        // row.
        insertTopLevelItems(now, added);
    }
}

void ReportList::redrawItems() {
    // Enough for owner-data rows, whose texts and images are asked for again during the paint.
    viewport()->update();
}

QVariant ReportList::ownerItemData(int index, int column, int role) const {
    if (_ownerRows == nullptr) {
        return {};
    }
    // Answers Qt's roles and the private ones from the owner's rows. Images and data belong to
    // column 0; other roles get an invalid value, for which Qt uses its defaults.
    switch (role) {
        case Qt::DisplayRole:
            return _ownerRows->rowText(index, column);
        case imageRole:
            return column == 0 ? QVariant(_ownerRows->rowImage(index)) : QVariant();
        case Qt::DecorationRole: {
            const int image = column == 0 ? _ownerRows->rowImage(index) : -1;
            return image >= 0 && image < static_cast<int>(_icons.size())
                       ? QVariant(_icons[static_cast<std::size_t>(image)])
                       : QVariant();
        }
        case dataRole:
            return column == 0 ? QVariant(qint64{0}) : QVariant();
        default:
            return {};
    }
}

// ---- ListBoxHeader ----

ListBoxHeader::ListBoxHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    // Keeps the last column at the width it was given.
    setStretchLastSection(false);
}

void ListBoxHeader::setStyle(const LnfStyle& style) {
    _style = style;
    _textAlign = 0;
    _lineAlign = 1;
    if (isVisible()) {
        viewport()->repaint();
    }
}

QSize ListBoxHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    if (_style.hasImage(0)) {
        // The height of image 0 sets the height of the header.
        size.setHeight(LnfStyle(_style).image(0)->height());
    }
    return size;
}

void ListBoxHeader::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    // Painted from back to front: image 2 over the whole width, images 0 and 1 over its left and
    // right ends, and then each column's divider and title.
    drawBitmap(painter, _style.image(2), client);
    if (const QImage* left = _style.image(0)) {
        drawBitmap(painter, left, QRect(0, 0, left->width(), client.height()));
    }
    if (const QImage* right = _style.image(1)) {
        drawBitmap(painter, right,
                   QRect(client.width() - right->width(), 0, right->width(), client.height()));
    }
    // The disabled grey is 128, 128, 128, as for the text of disabled rows.
    const std::uint32_t textColour = isEnabled() ? _style.color(5) : 0xFF808080u;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) {
            continue;
        }
        // The viewport position includes the horizontal scrolling, so titles stay above their
        // columns.
        const QRect column(sectionViewportPosition(logical), 0, sectionSize(logical), client.height());
        if (const QImage* divider = _style.image(3)) {
            drawBitmap(painter, divider,
                       QRect(column.x() + column.width(), 0, divider->width(), column.height()));
        }
        const QString text =
            model()->headerData(logical, orientation(), Qt::DisplayRole).toString().left(255);
        const QRect textRect(column.x() + 4, column.y() + 2, column.width() - 4, column.height() - 4);
        // The insets take 4 pixels from the width, so a column of 4 pixels or less shows no title.
        if (!text.isEmpty() && textRect.width() > 0) {
            drawText(painter, text, textRect, _style.font(4), textColour, _textAlign, _lineAlign);
        }
    }
}

// ---- ListBox ----

class ListBox::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(ListBox& list) : QStyledItemDelegate(&list), _list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The height has to be rowHeight(), since DropBox::open() multiplies that value by the
        // number of rows to size its pop-up.
        return {QStyledItemDelegate::sizeHint(option, index).width(), _list.rowHeight()};
    }

    // The style's item drawing, less its text work: the style lays a cell's text out three times
    // (for its size, for the elision, for the drawing), most of a list's paint. Here a text is
    // laid out once for its column's width and kept: a list repaints the same texts again and
    // again (addresses, names, type names and times recur from row to row and paint to paint).
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget* view = cell.widget;
        QStyle* style = view != nullptr ? view->style() : QApplication::style();
        painter->save();
        // Keeps the drawing inside the cell; a static text is not cut off at a rectangle by
        // itself.
        painter->setClipRect(cell.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, view);
        // The focus margin plus one pixel is the spacing Qt's common style puts beside item text
        // and icons.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const bool selected = (cell.state & QStyle::State_Selected) != 0;
        const bool enabled = (cell.state & QStyle::State_Enabled) != 0;
        QRect textArea = cell.rect;
        // An icon with nothing to draw takes no room, as with the style.
        if ((cell.features & QStyleOptionViewItem::HasDecoration) != 0 && !cell.decorationSize.isEmpty()) {
            // The slot is the icon with a margin on each side: a 16-pixel icon with a margin of 3
            // takes 22 pixels, and the text area begins right after it.
            const QRect slot(cell.rect.x(), cell.rect.y(), cell.decorationSize.width() + 2 * margin,
                             cell.rect.height());
            const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
            cell.icon.paint(
                painter,
                QStyle::alignedRect(cell.direction, cell.decorationAlignment, cell.decorationSize, slot),
                cell.decorationAlignment, mode,
                (cell.state & QStyle::State_Open) != 0 ? QIcon::On : QIcon::Off);
            textArea.setLeft(slot.right() + 1);
        }
        textArea.adjust(margin, 0, -margin, 0);
        if (!cell.text.isEmpty() && textArea.width() > 0) {
            // The reference points into the cache and holds until the next laidOut(), which may
            // clear or move the entries, so it is used up within this cell.
            const QStaticText& text = laidOut(cell, textArea.width());
            const QRect placed = QStyle::alignedRect(
                cell.direction, QStyle::visualAlignment(cell.direction, cell.displayAlignment),
                QSize(static_cast<int>(std::ceil(text.size().width())),
                      static_cast<int>(std::ceil(text.size().height()))),
                textArea);
            painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            // The text was prepared for this font; with another font on the painter Qt would have
            // to lay it out again.
            painter->setFont(cell.font);
            painter->drawStaticText(placed.topLeft(), text);
        }
        painter->restore();
    }

private:
    // Enough for every cell of a few pages; past it the texts are laid out afresh.
    static constexpr qsizetype kLaidOutLimit = 4096;

    // The cell's text laid out in its font, elided when it is wider than width.
    const QStaticText& laidOut(const QStyleOptionViewItem& cell, int width) const {
        // Entries are filed by width and text without the font, so a new font makes them all out
        // of date.
        if (cell.font != _laidOutFont) {
            _laidOut.clear();
            _laidOutCount = 0;
            _laidOutFont = cell.font;
        }
        QHash<QString, QStaticText>& ofWidth = _laidOut[width];
        const auto found = ofWidth.constFind(cell.text);
        if (found != ofWidth.constEnd()) {
            return found.value();
        }
        // The count runs over all widths together, since each new width of a column adds its texts
        // again. At the limit the whole cache is dropped, not single entries.
        if (_laidOutCount >= kLaidOutLimit) {
            _laidOut.clear();
            _laidOutCount = 0;
        }
        QStaticText laid = layOut(cell.text, cell.font);
        // A single character is not shortened any further.
        if (laid.size().width() > width && cell.text.size() > 1) {
            const QString elided = cell.fontMetrics.elidedText(cell.text, cell.textElideMode, width);
            if (elided != cell.text) {
                laid = layOut(elided, cell.font);
            }
        }
        ++_laidOutCount;
        // Looked up anew, because the clearing above would leave ofWidth pointing at nothing. The
        // key is the full text even when the stored layout is the shortened one, so the next paint
        // finds it without measuring.
        return _laidOut[width].insert(cell.text, laid).value();
    }

    static QStaticText layOut(const QString& text, const QFont& font) {
        QStaticText laid(text);
        // Plain text shows tags as they are written; Qt would otherwise guess whether a text is
        // rich text.
        laid.setTextFormat(Qt::PlainText);
        // Prepared now with the cell's font, so that size() measures in that font.
        laid.prepare(QTransform(), font);
        return laid;
    }

    mutable QHash<int, QHash<QString, QStaticText>> _laidOut;  // by width, then text
    mutable qsizetype _laidOutCount = 0;
    mutable QFont _laidOutFont;

protected:
    // The selection is drawn from the colours here; the rows' selected state is never touched.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        LnfStyle& style = _list._style;
        const QColor text = _list.isEnabled() ? gdiColor(style.color(1)) : disabledText;
        const QColor background = gdiColor(style.color(0));
        const QColor selectedText = gdiColor(style.color(3));
        const QColor selectedBackground = gdiColor(style.color(2));
        // Usually the list's own palette has them already; a palette change copies it, per cell.
        const QPalette& given = option->palette;
        // Compares the colours applyColours() would set, so the palette is copied for a cell just
        // when one of them differs.
        if (given.color(QPalette::Text) != text || given.color(QPalette::Base) != background ||
            given.color(QPalette::HighlightedText) != selectedText ||
            given.color(QPalette::Highlight) != selectedBackground ||
            given.color(QPalette::WindowText) != text || given.color(QPalette::Window) != background) {
            applyColours(option->palette, text, background, selectedText, selectedBackground);
        }
        option->state &= ~QStyle::State_HasFocus;
    }

private:
    ListBox& _list;
};

ListBox::ListBox(QWidget* parent) : ReportList(parent) {
    setItemDelegate(new Delegate(*this));  // owned by the view as its QObject child
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // One notice per row whose selected state changed: the deselected ones first.
                for (const QItemSelection* change : {&deselected, &selected}) {
                    for (const QItemSelectionRange& range : *change) {
                        // The height counts rows, so a row with several columns gives one notice.
                        // Moving the selection from row 2 to row 5 gives two, and both arrive with
                        // the new selection already in place.
                        for (int k = 0; k < range.height(); ++k) {
                            sendNotify(this, controlId());
                        }
                    }
                }
            });
}

ListBox::~ListBox() = default;

void ListBox::create(int x, int y, int width, int height, QWidget* parent, int id, int reserved,
                     const LnfStyle& style, const LnfStyle* headerStyle, const LnfStyle* verticalStyle,
                     const LnfStyle* horizontalStyle) {
    _style = style;
    _reserved = reserved;
    if (_style.hasFont(6)) {
        setFont(*_style.font(6));
    }
    QPalette colours = palette();
    applyColours(colours, gdiColor(_style.color(1)), gdiColor(_style.color(0)), gdiColor(_style.color(3)),
                 gdiColor(_style.color(2)));
    // Has to follow applyColours(), which has just written the normal text colour into the
    // disabled group too.
    colours.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    setPalette(colours);
    if (headerStyle != nullptr) {
        _header = new ListBoxHeader(this);  // owned by the view once set
        setHeader(_header);
        _header->setStyle(*headerStyle);
        // A column's new width changes how far the list scrolls sideways, and the bar is redrawn
        // at once to follow the drag.
        connect(_header, &QHeaderView::sectionResized, this, [this] {
            if (bars().horizontal() != nullptr) {
                bars().horizontal()->update(true);
            }
        });
    } else {
        setHeaderHidden(true);
    }
    // Last again, so the view is first shown with its header and colours in place.
    createView(parent, id, QRect(x, y, width, height), verticalStyle, horizontalStyle);
}

int ListBox::rowHeight() const {
    if (const ImageList* images = smallImageList()) {
        return images->size().height() + 1;
    }
    // The extra pixel carries the grid line: a 12-pixel font gives rows of 13, and 16-pixel images
    // give rows of 17.
    return QFontInfo(font()).pixelSize() + 1;
}

void ListBox::settleGeometries() {
    // Changing the margins resizes the viewport, and Qt then asks for the geometry again; the flag
    // stops that inner call.
    if (_laying) {
        return;
    }
    _laying = true;
    // Runs first, because Qt sets its own margin and header place here and the lines below replace
    // them.
    ReportList::settleGeometries();
    if (_header != nullptr && !isHeaderHidden() && _header->height() > 0) {
        const int height = _header->height();
        // The viewport starts one pixel under the header's lower edge: a header 20 high leaves a
        // margin of 19. raise() keeps the header on top, so its last pixel row stays visible.
        setViewportMargins(0, height - 1, 0, 0);
        _header->setGeometry(viewport()->x(), 0, viewport()->width(), height);
        _header->raise();
    }
    _laying = false;
}

void ListBox::paintEvent(QPaintEvent* event) {
    ReportList::paintEvent(event);
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    painter.setPen(QPen(gdiColor(_style.color(4)), 1));
    const int columns = isHeaderHidden() ? 1 : header()->count();
    // Starts left of the viewport by the scrolled distance, so the column lines move with the
    // cells.
    int x = -horizontalOffset();
    for (int column = 0; column < columns; ++column) {
        x += columnWidth(column);
        if (x >= client.width()) {
            break;
        }
        painter.drawLine(x, 0, x, client.height());
    }
    if (itemCount() > 0) {
        const int pitch = visualItemRect(row(0)).height();
        // A height of 0 gives no lines instead of a division by zero.
        const int perPage = pitch > 0 ? client.height() / pitch : 0;
        // The lines go down the whole page, also below the last row. With a pitch of 13 they lie
        // at 12, 25 and so on, the last pixel of each row, and a client of 100 gets seven.
        for (int i = 1; i <= perPage; ++i) {
            painter.drawLine(0, i * pitch - 1, client.width(), i * pitch - 1);
        }
    } else {
        // An empty list has no row to measure, so the grid uses the height a row would get.
        const int pitch = rowHeight();
        for (int y = pitch; y - pitch <= client.height(); y += pitch) {
            painter.drawLine(0, y - 1, client.width(), y - 1);
        }
    }
    paintFrame(painter, gdiColor(_style.color(5)));
}

// ---- SortableListCtrl ----

SortableListCtrl::SortableListCtrl(QWidget* parent) : ReportList(parent) {
    // Qt reports a click on a section just when sections are clickable.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { onColumnClick(column); });
}

void SortableListCtrl::onColumnClick(int column) {
    // A first click on a column sorts it upwards; further clicks on the same column turn the order
    // round each time.
    sort(column, column != _sortColumn || !_ascending);
}

void SortableListCtrl::sort(int column, bool ascending) {
    _sortColumn = column;
    _ascending = ascending;
    header()->setSortIndicatorShown(true);
    // This draws the arrow; the rows themselves are sorted by quicksort() below.
    header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The sorted column's texts, read once; swaps keep them in step with the rows.
    _keys.clear();
    _keys.reserve(static_cast<std::size_t>(itemCount()));
    for (int index = 0; index < itemCount(); ++index) {
        _keys.push_back(row(index)->text(column));
    }
    // Texts are compared as text, so "10" comes before "9". An empty list passes -1 as the upper
    // end and returns at once.
    quicksort(0, itemCount() - 1);
    _keys.clear();
}

void SortableListCtrl::quicksort(int lo, int hi) {
    if (lo >= hi) {
        return;
    }
    const auto text = [this](int index) -> const QString& { return _keys[static_cast<std::size_t>(index)]; };
    // A copy, because the swaps below move the entry it came from. The middle one splits rows that
    // are already in order evenly, which keeps the recursion shallow.
    const QString pivot = text((lo + hi) / 2);
    int i = lo;
    int j = hi;
    // Going up, c, a, b has the pivot a: i stays at 0, j stops at 1, and the swap gives a, c, b.
    // The part from 1 to 2 is then sorted by a second call, to a, b, c.
    while (i <= j) {
        if (_ascending) {
            while (i < hi && compareUnits(text(i), pivot) < 0) {
                ++i;
            }
            while (j > lo && compareUnits(text(j), pivot) > 0) {
                --j;
            }
        } else {
            while (i < hi && compareUnits(text(i), pivot) > 0) {
                ++i;
            }
            while (j > lo && compareUnits(text(j), pivot) < 0) {
                --j;
            }
        }
        if (i <= j) {
            // Rows with equal texts stay where they are, which saves a cell-by-cell exchange; i
            // and j move on regardless, so the loop ends.
            if (compareUnits(text(i), text(j)) != 0) {
                swapRows(i, j);
            }
            ++i;
            --j;
        }
    }
    if (lo < j) {
        quicksort(lo, j);
    }
    if (i < hi) {
        quicksort(i, hi);
    }
}

// Moves every column's text and the item's image, data and state, cell by cell, as the rows'
// owners expect of a swap.
void SortableListCtrl::swapRows(int a, int b) {
    // The keys move together with the rows, since quicksort() reads _keys and not the items.
    std::swap(_keys[static_cast<std::size_t>(a)], _keys[static_cast<std::size_t>(b)]);
    QTreeWidgetItem* first = row(a);
    QTreeWidgetItem* second = row(b);
    for (int column = 0; column < std::max(columnCountOf(), 1); ++column) {
        const QString kept = first->text(column);
        first->setText(column, second->text(column));
        second->setText(column, kept);
    }
    for (const int role : {imageRole, dataRole}) {
        const QVariant kept = first->data(0, role);
        first->setData(0, role, second->data(0, role));
        second->setData(0, role, kept);
    }
    // The items keep their places and just their contents change, so the selection has to be
    // carried over. The first state is saved before it is overwritten.
    const bool firstSelected = first->isSelected();
    first->setSelected(second->isSelected());
    second->setSelected(firstSelected);
    // The icon is not among the swapped values; it is set again from the image number each row now
    // holds.
    showImage(first);
    showImage(second);
}

}  // namespace app
