/*
 * Feeds lines into a list of bounded length, at the bottom in forward order and at the top
 * otherwise. addLine filters, trims or holds a line before insert places it with its separators.
 * _follow decides whether the view moves with new lines; while it is off and a forward list is
 * full, lines wait in _held until a click on no line or checkBacklog releases them.
 */
#include "monitor/TextInIntake.h"

#include <cstdio>
#include <utility>

#include "foundation/File.h"

#include "foundation/Utf8.h"

namespace monitor {

std::string textInAddress(std::string_view address) {
    static constexpr std::string_view kDrive = "\\\\.\\PHYSICALDRIVE";
    const std::string path(address);
    int drive = 0;
    // The prefix alone isn't enough, as a number must also parse: "\\.\PHYSICALDRIVE2" can give
    // "Disk 2", while the same name without digits is returned unchanged.
    if (address.starts_with(kDrive) && foundation::File::isPhysicalDrive(path.c_str()) &&
        std::sscanf(path.c_str(), "\\\\.\\PHYSICALDRIVE%d", &drive) == 1) {
        return "Disk " + std::to_string(drive);
    }
    return path;
}

TextInIntake::TextInIntake(ITextInList& list, DebugLine debugLine)
    : _list(list), _debugLine(std::move(debugLine)) {}

void TextInIntake::addLine(std::string_view text, bool before, bool after) {
    if (_suppressed && !_jumpRequested) {
        return;
    }
    // A jump request lets lines through while suppressed, and lasts until the first line that
    // arrives unsuppressed.
    if (!_suppressed) {
        _jumpRequested = false;
    }
    if (foundation::countCodePoints(text) > kWideThreshold && !wide()) {
        _separator.assign(kWideSeparator, '-');
        _list.setWide(true);
    }
    if (_list.lastSelected() >= 0) {
        checkBacklog();
    }
    Line line{std::string(text), before, after};
    if (!_follow && _forward && _list.count() >= kMaxLines) {
        hold(std::move(line));
        return;
    }
    // Trims to 999 rows before inserting. A line with both separators then makes 1002, which the
    // next trim brings down again.
    while (_list.count() >= kMaxLines) {
        if (_forward) {
            _list.remove(0);
            // _counter is the next insertion row, so it moves up with each row removed above it.
            _counter = _counter > 0 ? _counter - 1 : 0;
        } else {
            _list.remove(_list.count() - 1);
        }
        if (_list.lastSelected() < 0) {
            _follow = true;
        }
    }
    insert(line);
}

void TextInIntake::checkBacklog() {
    const int selected = _list.lastSelected();
    if (selected < 0 || static_cast<std::size_t>(selected) >= _held.size()) {
        return;
    }
    // Removes row 0 once for each row above the selection: with row 5 selected and at least 6
    // lines held, rows 0 to 4 go.
    for (int i = 0; i < selected; ++i) {
        _list.remove(0);
    }
    _counter = _list.count();
    // Our choice: the deletion moved every row, so no selection stays meaningful; the list
    // follows again with nothing selected.
    _list.unselectAll();
    _follow = true;
    releaseHeld();
}

void TextInIntake::hold(Line line) {
    if (_held.size() >= kMaxHeld) {
        if (_dropped == 0 && _debugLine) {
            _debugLine("TextInPanel: held lines full, dropping the oldest");
        }
        _held.pop_front();
        ++_dropped;
    }
    _held.push_back(std::move(line));
}

void TextInIntake::onClick() {
    if (_list.lastSelected() >= 0) {
        _follow = false;
        return;
    }
    // Set before the release, because insert scrolls to the last row only while following.
    _follow = true;
    releaseHeld();
}

void TextInIntake::releaseHeld() {
    std::deque<Line> held;
    held.swap(_held);
    for (const Line& line : held) {
        insert(line);
    }
    if (_dropped > 0) {
        if (_debugLine) {
            _debugLine("TextInPanel: " + std::to_string(_dropped) + " held lines dropped");
        }
        _dropped = 0;
    }
}

void TextInIntake::insert(const Line& line) {
    if (_forward) {
        const auto append = [this](std::string_view text) {
            _list.insert(_counter, text);
            ++_counter;
        };
        if (line.before) {
            append(_separator);
        }
        append(line.text);
        if (line.after) {
            append(_separator);
        }
        if (_follow) {
            _list.showLastRow();
        }
        return;
    }
    // Each piece goes in at row 0, so they are inserted in reverse to read separator, text,
    // separator from the top.
    if (line.after) {
        insertAtTop(_separator);
    }
    insertAtTop(line.text);
    if (line.before) {
        insertAtTop(_separator);
    }
    if (_follow) {
        adjustTop();
    }
}

void TextInIntake::insertAtTop(std::string_view text) {
    _list.insert(0, text);
    adjustTop();
}

void TextInIntake::adjustTop() {
    // Keeps the rows the operator reads in view while lines arrive above them.
    if (_follow) {
        _list.showFirstRow();
    } else {
        _list.scrollOneRowDown();
    }
}

void TextInIntake::reset() {
    emptyList();
    _jumpRequested = false;
    _follow = true;
    _separator.assign(kNarrowSeparator, '-');
    _list.setWide(false);
}

void TextInIntake::setOrder(bool forward) {
    if (forward != _forward) {
        emptyList();
        _forward = forward;
    }
    _follow = true;
}

void TextInIntake::clear() {
    emptyList();
}

void TextInIntake::emptyList() {
    _list.removeAll();
    _counter = 0;
}

}  // namespace monitor
