/*
 * Draws one day's recordings on an hour grid and turns mouse, zoom and scroll input into calls on
 * the model, which holds the view state. Input that moves the view ends in afterViewChange, which
 * brings the buttons and scroll bar back in line with the model and repaints. Input that picks a
 * time ends in notify, which stores the record before the owner hears of it. The child controls
 * exist only after create, so code that can run earlier checks for them or for the created flag.
 */
#include "dialogs/qt/TimeTable.h"

#include <QMouseEvent>
#include <QPen>
#include <QPolygon>
#include <QResizeEvent>

#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/ControlEvents.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/PanelTooltip.h"

namespace dialogs {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

QRect qtRect(const TimeTableModel::Rect& rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

// The scroll bar's images by key: track, the two arrows' four states, the thumb's parts.
constexpr std::array<int, 13> kScrollBarImages{1113, 1118, 1119, 1120, 1121, 1122, 1123,
                                               1124, 1125, 1114, 1115, 1116, 1117};

int imageWidth(const app::ImageButton& button) {
    return button.width();
}

}  // namespace

// Tracking makes Qt deliver mouse moves with no button held, which the tooltip text in
// mouseMoveEvent depends on.
TimeTable::TimeTable(const app::Lnf* lnf) : _lnf(lnf) {
    setMouseTracking(true);
}

TimeTable::~TimeTable() = default;

// Gives null when the table has no look, so callers test the result before they read a size from
// it.
const QImage* TimeTable::image(int id) const {
    return _lnf != nullptr ? _lnf->getImage(id) : nullptr;
}

void TimeTable::create(int x, int y, int width, int height, QWidget* parent, int id, PanelTooltip* tooltip) {
    // The window comes first because the buttons and scroll bar below take this table as their
    // parent. A resize delivered during this phase is ignored until the created flag is set.
    createWindow(parent, id, QRect(x, y, width, height));
    _tooltip = tooltip;
    const QImage* header = image(images::kTimeTableHeaderLeft);
    const QImage* bar = image(images::kTimeTableCameraBar);
    // Header and bar heights follow the images, and a missing image counts as height 0.
    _model.setHeaderHeight(header != nullptr ? header->height() : 0);
    _model.setBarHeight(bar != nullptr ? bar->height() : 0);
    _model.setWidth(width);
    _model.setHeight(height);

    _zoomOut = std::make_unique<app::ImageButton>();
    _zoomOut->create(449, kButtonsY, this, kZoomOutId, imageButtonStyle(_lnf, images::kZoomOutFirst));
    _zoomIn = std::make_unique<app::ImageButton>();
    _zoomIn->create(464, kButtonsY, this, kZoomInId, imageButtonStyle(_lnf, images::kZoomInFirst));
    app::LnfStyle scrollStyle;
    // The position in the array is the style key, so the order of the ids matters: key 0 gets 1113
    // and key 9 gets 1114.
    for (std::size_t key = 0; key < kScrollBarImages.size(); ++key) {
        scrollStyle.image(static_cast<int>(key)) = image(kScrollBarImages[key]);
    }
    _scrollBar = std::make_unique<app::HorizontalScrollBar>();
    _scrollBar->setOwner(this);
    _scrollBar->create(0, kButtonsY, width - imageWidth(*_zoomOut) - imageWidth(*_zoomIn) + 2, this,
                       kScrollBarId, scrollStyle);
    // No height was passed to the scroll bar, so the model can learn it only once the bar has been
    // created.
    _model.setScrollBarHeight(_scrollBar->height());
    // Borrowed pointers for paintChildren; the unique_ptr members keep ownership.
    _children = {_zoomOut.get(), _zoomIn.get(), _scrollBar.get()};
    if (_tooltip != nullptr) {
        _tooltip->addTool(this, QString());
    }
    // From here on resizeEvent may run its layout, since all three controls exist.
    _created = true;
    layoutChildren();
    setZoom(0);
}

// Replaces the data and repaints, but leaves zoom and scroll controls as they are. The view moves
// to a recorded time only when a later notice goes through notify.
void TimeTable::setTimeSlices(std::vector<monitor::TimeSliceEntry> entries, const foundation::Date& day) {
    _model.setTimeSlices(entries, day);
    update();
}

void TimeTable::clear() {
    _model.clear();
    update();
}

// Only the time of day reaches the model; the date is dropped, so the caller must ask about the
// day that is loaded.
bool TimeTable::isRecorded(const foundation::DateTime& time, int& row) const {
    return _model.isRecorded(time.time(), row);
}

// As in isRecorded, the date is ignored. If the model returns no record, no notice is sent.
void TimeTable::selectTime(const foundation::DateTime& time) {
    notify(_model.selectTime(time.time()), kActionCode);
}

void TimeTable::goToBeginning() {
    notify(_model.goToBeginning(), kActionCode);
}

void TimeTable::goToEnd() {
    notify(_model.goToEnd(), kActionCode);
}

// An empty record means nothing was hit or found: the view, the last record and the owner are all
// left alone.
void TimeTable::notify(const std::optional<TimeTableRecord>& record, int code) {
    if (record) {
        // The time reached is shown: after a new day or storage the view may still stand
        // where the operator left the old one.
        if (_model.bringIntoView(record->time)) {
            afterViewChange();
        }
        // Must be stored before the notice goes out, because the receiver reads it through
        // lastRecord while handling the notice.
        _lastRecord = *record;
        app::sendNotify(this, controlId(), code);
    }
}

// The level is passed on unchecked, and the controls are refreshed only when the model answers
// true.
void TimeTable::setZoom(int level) {
    if (_model.setZoom(level)) {
        afterViewChange();
    }
}

void TimeTable::afterViewChange() {
    // The pointer test covers a call before create, such as an early setZoom. Testing one control
    // is enough because create makes all three together.
    if (_zoomOut) {
        _zoomOut->setEnabled(_model.canZoomOut());
        _zoomIn->setEnabled(_model.canZoomIn());
        _scrollBar->setEnabled(_model.scrollEnabled());
        _scrollBar->update(true);
    }
    update();
}

// The table scrolls sideways only, so a vertical query gets a default ScrollInfo.
app::ScrollInfo TimeTable::scrollInfo(Qt::Orientation orientation) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    const TimeTableModel::Scroll info = _model.scrollInfo();
    return {info.min, info.max, info.page, info.position};
}

int TimeTable::scrollLimit(Qt::Orientation orientation) const {
    return orientation == Qt::Horizontal ? _model.scrollLimit() : 0;
}

void TimeTable::scroll(Qt::Orientation orientation, app::ScrollAction action, int position) {
    if (orientation != Qt::Horizontal) {
        return;
    }
    using Request = TimeTableModel::ScrollRequest;
    // An action without a case below stays "other" and still reaches the model.
    Request request = Request::other;
    switch (action) {
        case app::ScrollAction::lineUp:
            request = Request::lineLeft;
            break;
        case app::ScrollAction::lineDown:
            request = Request::lineRight;
            break;
        case app::ScrollAction::pageUp:
            request = Request::pageLeft;
            break;
        case app::ScrollAction::pageDown:
            request = Request::pageRight;
            break;
        case app::ScrollAction::thumbTrack:
            request = Request::thumbTrack;
            break;
    }
    // The position goes along with each request, though the line and page steps default it to 0.
    // The refresh follows whether or not the view moved.
    _model.scroll(request, position);
    afterViewChange();
}

bool TimeTable::event(QEvent* event) {
    // Both zoom buttons report here as command events. A command with another id is swallowed as
    // well, so it does not reach the base class.
    if (event->type() == app::CommandEvent::eventType()) {
        const int id = static_cast<app::CommandEvent*>(event)->id();
        if (id == kZoomInId) {
            setZoom(_model.zoomLevel() + 1);
        } else if (id == kZoomOutId) {
            setZoom(_model.zoomLevel() - 1);
        }
        return true;
    }
    return PaintableWnd::event(event);
}

void TimeTable::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        // A left press on a spot without a recording gives no record, and so no notice.
        notify(_model.click(point.x(), point.y()), kClickCode);
    }
}

void TimeTable::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint point = event->position().toPoint();
    // Skips points off the grid and repeated events for the same pixel, so the tooltip text is
    // rebuilt only after real movement. The last point survives leaving the grid.
    if (!_model.onGrid(point.x(), point.y()) || _lastPoint == point) {
        return;
    }
    _lastPoint = point;
    if (_tooltip != nullptr) {
        _tooltip->setToolText(this, QString::fromStdString(_model.tooltipText(point.x())));
    }
}

void TimeTable::resizeEvent(QResizeEvent* event) {
    PaintableWnd::resizeEvent(event);
    // Without this return, layoutChildren would dereference buttons that create has not made yet.
    if (!_created) {
        return;
    }
    // The model needs the new size before afterViewChange asks it which controls are enabled.
    _model.setWidth(width());
    _model.setHeight(height());
    layoutChildren();
    afterViewChange();
}

// Neighbours overlap by one pixel column. With a width of 480 and buttons 15 wide, the scroll bar
// covers 0 to 451, zoom out 451 to 465 and zoom in 465 to 479.
void TimeTable::layoutChildren() {
    const int zoomInWidth = imageWidth(*_zoomIn);
    const int zoomOutWidth = imageWidth(*_zoomOut);
    _scrollBar->setGeometry(0, kButtonsY, width() - zoomOutWidth - zoomInWidth + 2, _scrollBar->height());
    _zoomIn->move(width() - zoomInWidth, kButtonsY);
    _zoomOut->move(width() - zoomOutWidth - zoomInWidth + 1, kButtonsY);
}

// Painting runs from back to front: header, labels, bands, grid, recordings, cursor, then the
// child controls. Moving a step changes what covers what.
void TimeTable::paint(QPainter& painter) {
    // Header: left and right in their own sizes, the middle stretched between.
    const QImage* left = image(images::kTimeTableHeaderLeft);
    const QImage* middle = image(images::kTimeTableHeaderMiddle);
    const QImage* right = image(images::kTimeTableHeaderRight);
    const int headerHeight = _model.headerHeight();
    const int leftWidth = left != nullptr ? left->width() : 0;
    const int rightWidth = right != nullptr ? right->width() : 0;
    app::drawBitmap(painter, left, QRect(0, 0, leftWidth, headerHeight));
    // The middle takes what the sides leave: with a width of 480 and sides of 10 and 12 it gets
    // 458. A missing side counts as 0, so the middle widens to fill it.
    app::drawBitmap(painter, middle, QRect(leftWidth, 0, width() - leftWidth - rightWidth, headerHeight));
    app::drawBitmap(painter, right, QRect(width() - rightWidth, 0, rightWidth, headerHeight));

    const std::uint32_t labelColour = _lnf != nullptr ? _lnf->getColor(colors::kTimeTableLabel) : 0;
    const QFont* font = pixelFont();
    for (const TimeTableModel::HourLabel& label : _model.hourLabels()) {
        app::drawText(painter, QString::asprintf("%02d", label.hour), qtRect(label.rect), font, labelColour,
                      0, 1);
    }
    for (const TimeTableModel::Band& band : _model.bands()) {
        painter.fillRect(qtRect(band.rect), app::gdiColor(_lnf != nullptr ? _lnf->getColor(band.colour) : 0));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(app::gdiColor(_lnf != nullptr ? _lnf->getColor(colors::kTimeTableGrid) : 0), 1));
    for (const TimeTableModel::Line& line : _model.gridLines()) {
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    }
    const QImage* summaryBar = image(images::kTimeTableSummaryBar);
    const QImage* cameraBar = image(images::kTimeTableCameraBar);
    for (const TimeTableModel::Bar& bar : _model.bars()) {
        app::drawBitmap(painter, bar.summary ? summaryBar : cameraBar, qtRect(bar.rect));
    }
    // The model gives no shape when there is no cursor to show. The filled marker has a black
    // outline, and the dotted line takes the marker's colour.
    if (const std::optional<TimeTableModel::Cursor> cursor = _model.cursorShape()) {
        const QColor cursorColour =
            app::gdiColor(_lnf != nullptr ? _lnf->getColor(colors::kDayButtonChecked) : 0);
        QPolygon polygon;
        for (const TimeTableModel::Point& point : cursor->polygon)
            polygon << QPoint(point.x, point.y);
        painter.setBrush(cursorColour);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawPolygon(polygon);
        // Clears the fill so that it does not carry over into what is painted afterwards.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(cursorColour, 1, Qt::DotLine));
        painter.drawLine(cursor->line.from.x, cursor->line.from.y, cursor->line.to.x, cursor->line.to.y);
    }
    paintChildren(painter, _children);
}

}  // namespace dialogs
