#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/IntervalTree.h"
#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "foundation/Time.h"
#include "seams/SearchPanels.h"

namespace dialogs {

// What the time table tells its panel with a notice (its last record, read while the notice is
// delivered): the action, the time of day hit, the row (-1 the summary) and the point in table
// coordinates.
struct TimeTableRecord {
    static constexpr int kClick = 512;
    static constexpr int kTimeSelected = 513;
    static constexpr int kBeginning = 514;
    static constexpr int kEnd = 515;

    int action = 0;
    foundation::Time time;
    int row = -1;
    int x = 0;
    int y = 0;
    bool operator==(const TimeTableRecord& other) const {
        return action == other.action && time.word() == other.time.word() && row == other.row &&
               x == other.x && y == other.y;
    }
};

// The time table's geometry and rules without a window: one day's recorded intervals per camera
// row and per recording section, five zoom levels, the hour grid, the scroll range, the hit test
// and the shapes the window paints. Times are times of day; only hour, minute and second count.
class TimeTableModel {
public:
    static constexpr int kSummaryRow = -1;
    static constexpr int kCameraRows = 16;
    static constexpr int kSummaryHeight = 21;
    static constexpr int kRowHeight = 13;
    static constexpr int kGridHeight = kSummaryHeight + kCameraRows * kRowHeight;  // 229
    static constexpr int kSecondsPerDay = 86400;
    static constexpr int kZoomLevels = 5;
    static constexpr std::array<int, kZoomLevels> kSecondsPerPixel{180, 60, 30, 10, 5};

    enum class ScrollRequest { lineLeft, lineRight, pageLeft, pageRight, thumbTrack, other };

    struct Scroll {
        int min = 0;
        int max = 0;
        int page = 0;
        int position = 0;
    };
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Rect&) const = default;
    };
    struct Point {
        int x = 0;
        int y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Line {
        Point from;
        Point to;
    };
    struct HourLabel {
        Rect rect;
        int hour = 0;
    };
    struct Bar {
        Rect rect;
        bool summary = false;
    };
    struct Band {
        Rect rect;
        int colour = 0;  // look-and-feel colour id
    };
    struct Cursor {
        std::vector<Point> polygon;  // diamond, pentagon (x 1 to 3) or triangle (x 0)
        Line line;                   // dotted, to the bottom of the table
    };
    // The first full-hour pixel and the hour it stands for.
    struct FullHour {
        int x = 0;
        int hour = 0;
    };

    TimeTableModel();

    // ---- Filling
    // Clips each slice to the day's 00:00:00-23:59:59 (an unset day clips nothing), drops those
    // wholly outside, and adds the rest to their section and rows, merging a row's interval that
    // starts one second after the row's last one. Cursor, zoom and origin stay.
    void setTimeSlices(const std::vector<monitor::TimeSliceEntry>& entries, const foundation::Date& day);
    // Empties rows, sections and the interval tree and unsets the cursor.
    void clear();
    const std::map<int, std::vector<foundation::Interval>>& rows() const { return _rows; }
    const std::map<std::uint32_t, std::vector<foundation::Interval>>& sections() const { return _sections; }

    // ---- State
    int zoomLevel() const { return _zoomLevel; }
    int secondsPerPixel() const { return kSecondsPerPixel[static_cast<std::size_t>(_zoomLevel)]; }
    int hourWidth() const { return 3600 / secondsPerPixel(); }
    int dayWidth() const { return kSecondsPerDay / secondsPerPixel(); }
    const foundation::Time& origin() const { return _origin; }
    void setOrigin(const foundation::Time& origin) { _origin = origin; }
    const foundation::Time& cursor() const { return _cursor; }
    void setCursor(const foundation::Time& cursor) { _cursor = cursor; }
    int selectedRow() const { return _selectedRow; }
    void setSelectedRow(int row) { _selectedRow = row; }
    std::uint32_t selectedSection() const { return _selectedSection; }
    void setSelectedSection(std::uint32_t section) { _selectedSection = section; }
    // The client size, the header's height (image 2127), the scroll bar's and the bar image's
    // (2131).
    int width() const { return _width; }
    void setWidth(int width) { _width = width; }
    int height() const { return _height; }
    void setHeight(int height) { _height = height; }
    int headerHeight() const { return _headerHeight; }
    void setHeaderHeight(int height) { _headerHeight = height; }
    void setScrollBarHeight(int height) { _scrollBarHeight = height; }
    void setBarHeight(int height) { _barHeight = height; }

    // ---- Arithmetic
    int pixelOf(const foundation::Time& time) const;
    foundation::Time timeAt(int x) const;
    bool dayFits() const { return _width >= dayWidth(); }
    // Refuses (false, nothing changed) any level outside 0 to 4.
    bool setZoom(int level);
    bool canZoomOut() const { return _zoomLevel > 0; }
    bool canZoomIn() const { return _zoomLevel < kZoomLevels - 1; }
    Scroll scrollInfo() const;
    // max - page + 1.
    int scrollLimit() const;
    bool scrollEnabled() const { return !dayFits(); }
    // Answers whether the origin moved.
    bool scroll(ScrollRequest request, int position = 0);
    // When the day does not fit and the time lies outside the view, moves the origin so that the
    // time stands in the middle of the view (within the scroll range); answers whether it moved.
    bool bringIntoView(const foundation::Time& time);
    FullHour firstFullHour() const;
    // The pixel of 24:00, counted from the first full hour.
    int midnightPixel() const;

    // ---- Hits; each answers the notice's record, or nothing when no notice is due.
    bool onGrid(int x, int y) const;
    bool isRecorded(const foundation::Time& time, int row) const;
    std::optional<TimeTableRecord> click(int x, int y) const;
    std::optional<TimeTableRecord> selectTime(const foundation::Time& time) const;
    std::optional<TimeTableRecord> goToBeginning() const;
    std::optional<TimeTableRecord> goToEnd() const;
    // Every section with an interval overlapping search, once each, ascending.
    std::vector<std::uint32_t> findSections(const foundation::Interval& search) const;
    // The moment rounded down to the zoom step, to one step later.
    foundation::Interval getPixelSpan(const foundation::DateTime& at) const;
    // "%02d:%02d:%02d" of timeAt(x).
    std::string tooltipText(int x) const;

    // ---- What the window paints, in its order
    std::vector<HourLabel> hourLabels() const;
    std::vector<Band> bands() const;
    std::vector<Line> gridLines() const;
    std::vector<Bar> bars() const;
    std::optional<Cursor> cursorShape() const;

private:
    void addToRow(int row, const foundation::Interval& interval);

    std::map<int, std::vector<foundation::Interval>> _rows;
    std::map<std::uint32_t, std::vector<foundation::Interval>> _sections;
    IntervalTree<foundation::Time> _intervalTree;
    int _zoomLevel = 0;
    foundation::Time _origin{0, 0, 0};
    foundation::Time _cursor;
    int _selectedRow = -1;
    std::uint32_t _selectedSection = 0;
    int _width = 480;
    int _height = 268;
    int _headerHeight = 0;
    int _scrollBarHeight = 0;
    int _barHeight = 0;
};

// The seconds of the day of a time's hour, minute and second.
int secondOfDay(const foundation::Time& time);
// The time of day of a count of seconds, wrapped into the day.
foundation::Time timeOfDay(int seconds);

}  // namespace dialogs
