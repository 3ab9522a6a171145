#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "seams/DebugLine.h"

namespace monitor {

// The one-column list the text-in lines go into, as the intake drives it: the panel's owner-drawn
// list, or a plain model in tests. Rows are counted from the top.
class ITextInList {
public:
    virtual ~ITextInList() = default;
    virtual int count() const = 0;
    // An index at or beyond the end appends.
    virtual void insert(int index, std::string_view text) = 0;
    virtual void remove(int index) = 0;
    virtual void removeAll() = 0;
    // The last selected row, -1 when none is.
    virtual int lastSelected() const = 0;
    virtual void unselectAll() = 0;
    virtual void showLastRow() = 0;
    virtual void showFirstRow() = 0;
    virtual void scrollOneRowDown() = 0;
    // The column's width: wide once a long line was shown, else the list's width.
    virtual void setWide(bool wide) = 0;
};

// The site box's address: a raw recorder disk named "\\.\PHYSICALDRIVE<n>" reads "Disk <n>"; any
// other address, a block device's path included, as it is.
std::string textInAddress(std::string_view address);

// The text-in lines of a playback, in recording order from top to bottom whichever way the
// playback runs: the flags the main window sets, the lines held while the operator reads a full
// list, and the separators the recorder asks for. Lines beyond the held cap are dropped oldest
// first and counted; the debug log hears when dropping starts and, at the release, how many went.
// UI thread only.
class TextInIntake {
public:
    static constexpr int kMaxLines = 1000;
    static constexpr std::size_t kMaxHeld = 1000;
    static constexpr std::size_t kWideThreshold = 31;  // code points
    static constexpr std::size_t kNarrowSeparator = 51;
    static constexpr std::size_t kWideSeparator = 95;

    // Both must outlive the intake.
    TextInIntake(ITextInList& list, DebugLine debugLine);

    // A line of the playback camera; before and after ask for a separator above and below it.
    void addLine(std::string_view text, bool before, bool after);
    // The operator clicked the list: a selection stops the list following; a click on no line
    // brings the held lines in and follows again.
    void onClick();
    void reset();
    // true for forward play (new lines at the bottom).
    void setOrder(bool forward);
    // Empties the list (the site's texts are the panel's).
    void clear();

    void setSuppressed(bool suppressed) { _suppressed = suppressed; }
    void setJumpRequested(bool requested) { _jumpRequested = requested; }

    bool forward() const { return _forward; }
    bool following() const { return _follow; }
    bool suppressed() const { return _suppressed; }
    bool jumpRequested() const { return _jumpRequested; }
    bool wide() const { return _separator.size() == kWideSeparator; }
    const std::string& separator() const { return _separator; }
    std::size_t heldCount() const { return _held.size(); }
    std::size_t droppedCount() const { return _dropped; }

private:
    struct Line {
        std::string text;
        bool before = false;
        bool after = false;
    };

    void checkBacklog();
    void hold(Line line);
    void releaseHeld();
    void insert(const Line& line);
    void insertAtTop(std::string_view text);
    void adjustTop();
    void emptyList();

    ITextInList& _list;
    DebugLine _debugLine;
    std::deque<Line> _held;
    std::size_t _dropped = 0;
    std::string _separator = std::string(kNarrowSeparator, '-');
    int _counter = 0;
    bool _forward = true;
    bool _follow = true;
    bool _suppressed = false;
    bool _jumpRequested = false;
};

}  // namespace monitor
