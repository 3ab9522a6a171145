/*
 * Turns recorded time slices into merged bars by row, and converts between times of day and pixels
 * on a strip that zooms and scrolls. setTimeSlices fills the rows and sections; clicks, selected
 * times and jumps to either end are checked against the rows, and findSections searches the
 * sections. The drawing methods return shapes and leave the painting to the caller. The origin,
 * the time at the strip's left edge, and the zoom level feed the conversions, so a pixel position
 * holds just until setZoom or scroll changes them.
 */
#include "dialogs/TimeTableModel.h"

#include <algorithm>
#include <cstdio>

namespace dialogs {

using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;

int secondOfDay(const Time& time) {
    return time.getHour() * 3600 + time.getMinute() * 60 + time.getSecond();
}

// The remainder keeps the sign of its dividend, so a day is added before the second one: -60 gives
// 23:59:00.
Time timeOfDay(int seconds) {
    const int wrapped = ((seconds % TimeTableModel::kSecondsPerDay) + TimeTableModel::kSecondsPerDay) %
                        TimeTableModel::kSecondsPerDay;
    return Time(wrapped / 3600, wrapped / 60 % 60, wrapped % 60);
}

TimeTableModel::TimeTableModel() = default;

namespace {

// The slice's part inside the day, or nothing when it lies wholly outside.
std::optional<Interval> clipToDay(const Interval& interval, const Date& day) {
    // An unset day turns the clipping off.
    if (day.isUnset()) {
        return interval;
    }
    const DateTime first(day, Time(0, 0, 0));
    const DateTime last(day, Time(23, 59, 59));
    DateTime from = interval.from();
    DateTime to = interval.to();
    // An unset end counts as open. A slice from 22:00 the day before until 01:00 becomes 00:00:00
    // to 01:00:00.
    if (from.isUnset() || from.lessThan(first))
        from = first;
    if (to.isUnset() || to.greaterThan(last))
        to = last;
    // For a slice that ended the day before, the start was raised to midnight and now lies after
    // the end.
    if (from.greaterThan(to)) {
        return std::nullopt;
    }
    return Interval(from, to);
}

}  // namespace

// Replaces the recorded data but leaves cursor, origin and zoom, so the view stays where it was.
// The entries should come in ascending time: addToRow compares with a row's last interval alone,
// and the jumps read just the first and last ones.
void TimeTableModel::setTimeSlices(const std::vector<monitor::TimeSliceEntry>& entries, const Date& day) {
    _sections.clear();
    _rows.clear();
    _intervalTree.clear();
    for (const monitor::TimeSliceEntry& entry : entries) {
        const std::optional<Interval> clipped = clipToDay(entry.interval, day);
        if (!clipped) {
            continue;
        }
        _sections[entry.sectionId].push_back(*clipped);
        for (int camera = 0; camera < kCameraRows; ++camera) {
            // Bit n stands for camera row n, so a value of 5 marks rows 0 and 2.
            if ((entry.cameras.value() >> camera & 1u) != 0) {
                addToRow(camera, *clipped);
            }
        }
        // The summary row takes the slice whatever its cameras are, so it covers the times of the
        // camera rows.
        addToRow(kSummaryRow, *clipped);
    }
}

void TimeTableModel::addToRow(int row, const Interval& interval) {
    std::vector<Interval>& list = _rows[row];
    if (!list.empty()) {
        const std::int64_t gap = interval.from().secondsSince(list.back().to());
        // Slices ending at 10:00:09 and starting at 10:00:10 leave no second between them and
        // become one bar. Other gaps, among them zero and negative ones, start a new interval.
        if (static_cast<std::uint32_t>(gap) == 1u) {
            list.back().setTo(interval.to());
            return;
        }
    }
    list.push_back(interval);
}

void TimeTableModel::clear() {
    _sections.clear();
    _rows.clear();
    _intervalTree.clear();
    _cursor = Time::unset();
}

// With the origin at 10:00:00 and 60 seconds a pixel, 10:02:30 lies at 2 and 09:58:00 at -2. The
// result is not limited to the strip, so callers test it.
int TimeTableModel::pixelOf(const Time& time) const {
    return (secondOfDay(time) - secondOfDay(_origin)) / secondsPerPixel();
}

Time TimeTableModel::timeAt(int x) const {
    const int step = secondsPerPixel();
    // The origin is rounded down to a whole step first, so pixels stand for the same steps as in
    // getPixelSpan. With the origin at 10:00:30 and 60 seconds a pixel, x 2 gives 10:02:00.
    return timeOfDay(secondOfDay(_origin) / step * step + x * step);
}

bool TimeTableModel::setZoom(int level) {
    if (level < 0 || level >= kZoomLevels) {
        return false;
    }
    // The cursor's pixel must be taken before the level changes, because pixelOf depends on the
    // zoom.
    const bool cursorShown = !_cursor.isUnset() && pixelOf(_cursor) >= 0 && pixelOf(_cursor) <= _width;
    const int x = cursorShown ? pixelOf(_cursor) : 0;
    _zoomLevel = level;
    if (dayFits()) {
        _origin = Time(0, 0, 0);
    } else if (cursorShown) {
        // Keeping the cursor's pixel would put the origin before midnight: the day's start it is.
        const int offset = x * secondsPerPixel();
        // A cursor at 12:00 on pixel 100, at a new 60 seconds a pixel, puts the origin 6000
        // seconds earlier, at 10:20:00. Without the test timeOfDay would wrap a negative result
        // into the evening.
        _origin = secondOfDay(_cursor) > offset ? timeOfDay(secondOfDay(_cursor) - offset) : Time(0, 0, 0);
    }
    const int endPixel = pixelOf(Time(23, 59, 59));
    // When the day would end inside the strip, the origin goes back by the empty pixels, but not
    // past midnight. With a width of 800 and the end at 700, that is 100 pixels.
    if (secondOfDay(_origin) != 0 && endPixel < _width) {
        _origin = timeOfDay(std::max(0, secondOfDay(_origin) - (_width - endPixel) * secondsPerPixel()));
    }
    return true;
}

TimeTableModel::Scroll TimeTableModel::scrollInfo() const {
    Scroll info;
    info.min = 0;
    info.max = dayWidth();
    info.page = _width + (_zoomLevel == 0 ? 1 : 0);
    info.position = secondOfDay(_origin) / secondsPerPixel();
    return info;
}

// The highest position at which a full page still fits the range: a maximum of 1440 and a page of
// 800 give 641.
int TimeTableModel::scrollLimit() const {
    const Scroll info = scrollInfo();
    return info.max - info.page + 1;
}

// Turns each request into a step in pixels, limits it, and moves the origin by it. Returns whether
// the origin changed, so a request at either end of the range gives false.
bool TimeTableModel::scroll(ScrollRequest request, int position) {
    const Scroll info = scrollInfo();
    const int limit = scrollLimit();
    int step = 0;
    switch (request) {
        case ScrollRequest::lineLeft:
            step = info.position <= 0 ? 0 : -10;
            break;
        case ScrollRequest::lineRight:
            step = info.position >= limit ? 0 : 10;
            break;
        case ScrollRequest::pageLeft:
            step = -info.page;
            break;
        case ScrollRequest::pageRight:
            step = info.page;
            break;
        case ScrollRequest::thumbTrack:
            step = position - info.position;
            break;
        case ScrollRequest::other:
            return false;
    }
    // Position 0 can hide a part of a pixel: an origin of 00:00:30 at 60 seconds a pixel also
    // reads as 0. Setting midnight outright removes that rest.
    if (info.position + step == 0) {
        const bool moved = secondOfDay(_origin) != 0;
        _origin = Time(0, 0, 0);
        return moved;
    }
    // std::clamp needs its bounds in order, and the limit is negative when the page is wider than
    // the day. From position 635 with a limit of 641, a line step of 10 shrinks to 6.
    step = std::clamp(info.position + step, 0, std::max(0, limit)) - info.position;
    if (step == 0) {
        return false;
    }
    _origin = timeOfDay(secondOfDay(_origin) + step * secondsPerPixel());
    return true;
}

bool TimeTableModel::bringIntoView(const Time& time) {
    if (time.isUnset() || dayFits()) {
        return false;
    }
    const int x = pixelOf(time);
    if (x >= 0 && x < _width) {
        return false;
    }
    // Aims at the time's pixel counted from midnight less half the width, which centres it; near
    // the ends of the day scroll limits the move.
    return scroll(ScrollRequest::thumbTrack, secondOfDay(time) / secondsPerPixel() - _width / 2);
}

// With the origin at 10:20:00 and 60 seconds a pixel, 20 pixels of the hour are gone, so hour 11
// stands at pixel 40. An origin on the hour gives that hour at pixel 0.
TimeTableModel::FullHour TimeTableModel::firstFullHour() const {
    const int q = (_origin.getMinute() * 60 + _origin.getSecond()) / secondsPerPixel();
    const bool onHour = _origin.getMinute() == 0 && _origin.getSecond() == 0;
    return {q == 0 ? 0 : hourWidth() - q, _origin.getHour() + (onHour ? 0 : 1)};
}

int TimeTableModel::midnightPixel() const {
    const FullHour first = firstFullHour();
    // Continuing that example, 13 more hours of 60 pixels put midnight at 820.
    return first.x + (24 - first.hour) * hourWidth();
}

bool TimeTableModel::onGrid(int x, int y) const {
    // Pixels past midnight are left out because timeAt would wrap them round to the early morning.
    return x >= 0 && x < std::min(_width, midnightPixel()) && y >= _headerHeight &&
           y < _headerHeight + kGridHeight;
}

bool TimeTableModel::isRecorded(const Time& time, int row) const {
    const auto found = _rows.find(row);
    if (found == _rows.end()) {
        return false;
    }
    return std::any_of(found->second.begin(), found->second.end(), [&](const Interval& interval) {
        // The time asked for has no date, so it borrows that of the interval's start. Clipping to
        // one day makes this date right for the whole interval.
        return interval.contains(DateTime(interval.from().date(), time));
    });
}

std::optional<TimeTableRecord> TimeTableModel::click(int x, int y) const {
    if (!onGrid(x, y)) {
        return std::nullopt;
    }
    const Time time = timeAt(x);
    const int below = y - _headerHeight;
    // The summary row lies directly under the header and the camera rows follow it, counted from
    // 0.
    const int row = below <= kSummaryHeight - 1 ? kSummaryRow : (below - kSummaryHeight) / kRowHeight;
    if (!isRecorded(time, row)) {
        return std::nullopt;
    }
    return TimeTableRecord{TimeTableRecord::kClick, time, row, x, y};
}

std::optional<TimeTableRecord> TimeTableModel::selectTime(const Time& time) const {
    if (!isRecorded(time, kSummaryRow)) {
        return std::nullopt;
    }
    // No point was clicked, so the record carries the middle of the panel as its position.
    return TimeTableRecord{TimeTableRecord::kTimeSelected, time, kSummaryRow, _width / 2, _height / 2};
}

std::optional<TimeTableRecord> TimeTableModel::goToBeginning() const {
    std::optional<Time> earliest;
    for (const auto& [row, list] : _rows) {
        // Looking at the first interval is enough while the rows are in ascending order. Times of
        // day are compared, without their dates.
        if (!list.empty() && (!earliest || list.front().from().time().lessThan(*earliest))) {
            earliest = list.front().from().time();
        }
    }
    if (!earliest || !isRecorded(*earliest, kSummaryRow)) {
        return std::nullopt;
    }
    return TimeTableRecord{TimeTableRecord::kBeginning, *earliest, kSummaryRow, 0, 0};
}

std::optional<TimeTableRecord> TimeTableModel::goToEnd() const {
    std::optional<Time> latest;
    for (const auto& [row, list] : _rows) {
        // Mirrors goToBeginning with the last interval of each row and the latest end.
        if (!list.empty() && (!latest || list.back().to().time().greaterThan(*latest))) {
            latest = list.back().to().time();
        }
    }
    if (!latest || !isRecorded(*latest, kSummaryRow)) {
        return std::nullopt;
    }
    return TimeTableRecord{TimeTableRecord::kEnd, *latest, kSummaryRow, 0, 0};
}

std::vector<std::uint32_t> TimeTableModel::findSections(const Interval& search) const {
    std::vector<std::uint32_t> found;
    for (const auto& [section, list] : _sections) {
        // One overlapping slice is enough to report the section, however many it has.
        if (std::any_of(list.begin(), list.end(),
                        [&](const Interval& interval) { return search.overlaps(interval); })) {
            found.push_back(section);
        }
    }
    return found;  // the map keeps them ascending, each once
}

Interval TimeTableModel::getPixelSpan(const DateTime& at) const {
    const int step = secondsPerPixel();
    // Rounds down to the start of the zoom step: at 60 seconds a pixel, 10:02:30 gives the span
    // from 10:02:00 to 10:03:00.
    const DateTime from(at.date(), timeOfDay(secondOfDay(at.time()) / step * step));
    return Interval(from, from.plusSeconds(step));
}

std::string TimeTableModel::tooltipText(int x) const {
    const Time time = timeAt(x);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.getHour(), time.getMinute(), time.getSecond());
    return text;
}

std::vector<TimeTableModel::HourLabel> TimeTableModel::hourLabels() const {
    std::vector<HourLabel> labels;
    const FullHour first = firstFullHour();
    // Labels stop at hour 23 or at the strip's right edge, whichever comes first.
    for (int hour = first.hour, x = first.x; hour < 24 && x < _width; ++hour, x += hourWidth()) {
        labels.push_back({{x, 0, 20, 23}, hour});
    }
    return labels;
}

std::vector<TimeTableModel::Band> TimeTableModel::bands() const {
    std::vector<Band> bands{{{0, _headerHeight, _width, kSummaryHeight}, 211}};
    constexpr int kBandRows = 4;
    // Four camera rows share a band, and neighbouring bands alternate between two colour numbers.
    for (int band = 0; band < kCameraRows / kBandRows; ++band) {
        bands.push_back({{0, _headerHeight + kSummaryHeight + band * kBandRows * kRowHeight, _width,
                          kBandRows * kRowHeight},
                         band % 2 == 0 ? 212 : 213});
    }
    return bands;
}

std::vector<TimeTableModel::Line> TimeTableModel::gridLines() const {
    std::vector<Line> lines;
    // The lines end where the scroll bar begins.
    const int bottom = _height - _scrollBarHeight;
    for (int y = _headerHeight + kSummaryHeight; y <= bottom; y += kRowHeight) {
        lines.push_back({{0, y}, {_width, y}});
    }
    for (int x = firstFullHour().x; x <= _width; x += hourWidth()) {
        lines.push_back({{x, _headerHeight}, {x, bottom}});
    }
    return lines;
}

std::vector<TimeTableModel::Bar> TimeTableModel::bars() const {
    std::vector<Bar> bars;
    for (const auto& [row, list] : _rows) {
        const bool summary = row == kSummaryRow;
        // Centres the bar in its row; camera bars sit one pixel lower.
        const int y =
            summary ? _headerHeight + (kSummaryHeight - _barHeight) / 2
                    : _headerHeight + kSummaryHeight + kRowHeight * row + (kRowHeight - _barHeight) / 2 + 1;
        for (const Interval& interval : list) {
            int x1 = pixelOf(interval.from().time());
            const int x2 = pixelOf(interval.to().time());
            if ((x1 < 0 && x2 < 0) || x1 >= _width) {
                continue;  // nothing of it on the strip
            }
            x1 = std::max(x1, 0);
            // Both end pixels belong to the bar, so one that starts and ends on the same pixel is
            // still 1 wide. A bar from -20 to 30 is cut to start at 0 with a width of 31; its
            // right end is not cut to the strip.
            bars.push_back({{x1, y, x2 - x1 + 1, _barHeight}, summary});
        }
    }
    return bars;
}

std::optional<TimeTableModel::Cursor> TimeTableModel::cursorShape() const {
    if (_cursor.isUnset()) {
        return std::nullopt;
    }
    const int x = pixelOf(_cursor);
    // A cursor left of the origin has no shape.
    if (x < 0) {
        return std::nullopt;
    }
    const int top = _headerHeight + 6;
    const int middle = _headerHeight + 10;
    const int bottom = _headerHeight + 14;
    Cursor cursor;
    if (x >= 4) {
        cursor.polygon = {{x, top}, {x - 4, middle}, {x, bottom}, {x + 4, middle}};
    } else if (x > 0) {
        // The left edge cuts the diamond's left corner off.
        cursor.polygon = {{x, top}, {0, top + x}, {0, bottom - x}, {x, bottom}, {x + 4, middle}};
    } else {
        // At pixel 0 just the right half is left, a triangle.
        cursor.polygon = {{0, top}, {0, bottom}, {4, middle}};
    }
    cursor.line = {{x, _headerHeight + 15}, {x, _height}};
    return cursor;
}

}  // namespace dialogs
