#pragma once

#include <string_view>

namespace monitor {

enum class MessageIcon { information, question, warning, error };
enum class MessageButtons { ok, okCancel, yesNo, yesNoCancel };
enum class MessageAnswer { ok, cancel, yes, no };

// The message boxes of the monitoring program: the window asks through this seam, so that its
// tests answer them from a script. Texts are UTF-8.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally and answers the button pressed; closing the box answers cancel
    // (no for a box without Cancel, ok for a box with OK alone).
    virtual MessageAnswer show(MessageIcon icon, std::string_view text, std::string_view title,
                               MessageButtons buttons) = 0;
};

}  // namespace monitor
