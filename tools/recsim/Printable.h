#pragma once

#include <string>
#include <string_view>

namespace recsim {

// A client's text as the simulator prints it in transcripts and notes: control bytes (and, char
// being signed, every byte past ASCII) are shown as '?'.
inline std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return shown;
}

}  // namespace recsim
