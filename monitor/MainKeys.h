#pragma once

// The main window's keyboard filter, before the framework's dialog handling sees a key press:
// the keys that would end a dialog are swallowed, and a hidden sequence of four keys opens the
// debug dialog. It sees key codes of its own, so the window maps the toolkit's keys to them.
namespace monitor {

enum class Key {
    escape,
    enter,
    f9,
    f10,
    f11,
    f12,
    other,  // any key the filter has no use for
};

enum class KeyVerdict {
    swallow,             // the key goes no further
    pass,                // the framework handles the key
    passAndDebugDialog,  // the key completed the hidden sequence: post the debug dialog message
};

// F9, F10, F11, F12 in order. The expected key advances the position; any other key starts the
// sequence over and does not count as its first key (F9 F9 F10 F11 F12 opens nothing).
class HiddenKeySequence {
public:
    // True when key completes the sequence; the position then starts over.
    bool press(Key key);
    // -1 before the first key, else the index of the last matched key.
    int position() const { return _position; }

private:
    int _position = -1;
};

// Escape and Enter are swallowed, so the main window never ends by them, and reach the
// sequence neither as a match nor as a reset; every other key passes on after the sequence saw it.
class MainKeyFilter {
public:
    KeyVerdict keyDown(Key key);
    const HiddenKeySequence& sequence() const { return _sequence; }

private:
    HiddenKeySequence _sequence;
};

}  // namespace monitor
