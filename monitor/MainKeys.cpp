/*
 * Sorts key presses before the dialog handling: MainKeyFilter drops Escape and Enter and hands
 * other keys to HiddenKeySequence, which keeps its place between presses as one index.
 */
#include "monitor/MainKeys.h"

#include <array>
#include <cstddef>

namespace monitor {

namespace {
constexpr std::array kHiddenSequence{Key::f9, Key::f10, Key::f11, Key::f12};
}  // namespace

bool HiddenKeySequence::press(Key key) {
    const auto expected = static_cast<std::size_t>(_position + 1);
    if (key != kHiddenSequence[expected]) {
        _position = -1;
        return false;
    }
    // Starting over on the last match keeps the next lookup inside the array.
    if (expected + 1 == kHiddenSequence.size()) {
        _position = -1;
        return true;
    }
    _position = static_cast<int>(expected);
    return false;
}

KeyVerdict MainKeyFilter::keyDown(Key key) {
    if (key == Key::escape || key == Key::enter) {
        return KeyVerdict::swallow;
    }
    return _sequence.press(key) ? KeyVerdict::passAndDebugDialog : KeyVerdict::pass;
}

}  // namespace monitor
