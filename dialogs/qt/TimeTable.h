#pragma once

#include <QPoint>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/Buttons.h"
#include "app/ui/PaintableWnd.h"
#include "app/ui/ScrollBar.h"
#include "app/ui/ScrollTarget.h"
#include "dialogs/TimeTableModel.h"
#include "seams/SearchPanels.h"

namespace app {
class Lnf;
}

namespace dialogs {

class PanelTooltip;

// The calendar panel's recording time table: one day's recorded stretches per camera on an hour
// grid with five zoom levels (zoom in 288, zoom out 289), its owner-drawn scroll bar (id 4096)
// and a cursor at the play position. A click on a recorded pixel notifies the panel with code
// 256; a selected time, the beginning and the end with 257; the panel reads the notice's record
// from lastRecord while the notice is delivered. All the arithmetic is TimeTableModel's.
class TimeTable final : public app::PaintableWnd, public app::IScrollTarget, public monitor::ITimeTable {
public:
    static constexpr int kZoomInId = 288;
    static constexpr int kZoomOutId = 289;
    static constexpr int kScrollBarId = 4096;
    static constexpr int kButtonsY = 252;
    static constexpr int kClickCode = 256;
    static constexpr int kActionCode = 257;

    // The look must outlive the table.
    explicit TimeTable(const app::Lnf* lnf);
    ~TimeTable() override;

    // tooltip: the panel's, not owned; null for none.
    void create(int x, int y, int width, int height, QWidget* parent, int id, PanelTooltip* tooltip);

    // ITimeTable
    void setTimeSlices(std::vector<monitor::TimeSliceEntry> entries, const foundation::Date& day) override;
    void clear() override;
    bool isRecorded(const foundation::DateTime& time, int& row) const override;
    void selectTime(const foundation::DateTime& time) override;
    void goToBeginning() override;
    void goToEnd() override;
    int secondsPerPixel() const override { return _model.secondsPerPixel(); }
    std::uint32_t selectedSection() const override { return _model.selectedSection(); }

    // IScrollTarget
    app::ScrollInfo scrollInfo(Qt::Orientation orientation) const override;
    int scrollLimit(Qt::Orientation orientation) const override;
    void scroll(Qt::Orientation orientation, app::ScrollAction action, int position = 0) override;

    void setZoom(int level);
    // The record of the last notice.
    const TimeTableRecord& lastRecord() const { return _lastRecord; }
    TimeTableModel& model() { return _model; }
    const TimeTableModel& model() const { return _model; }

    void paint(QPainter& painter) override;

    app::ImageButton& zoomInButton() { return *_zoomIn; }
    app::ImageButton& zoomOutButton() { return *_zoomOut; }
    app::HorizontalScrollBar& scrollBar() { return *_scrollBar; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void notify(const std::optional<TimeTableRecord>& record, int code);
    void afterViewChange();
    void layoutChildren();
    const QImage* image(int id) const;

    const app::Lnf* _lnf;
    TimeTableModel _model;
    std::unique_ptr<app::ImageButton> _zoomOut;
    std::unique_ptr<app::ImageButton> _zoomIn;
    std::unique_ptr<app::HorizontalScrollBar> _scrollBar;
    std::vector<app::PaintableWnd*> _children;
    PanelTooltip* _tooltip = nullptr;
    TimeTableRecord _lastRecord;
    std::optional<QPoint> _lastPoint;
    bool _created = false;
};

}  // namespace dialogs
