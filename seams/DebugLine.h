#pragma once

#include <functional>
#include <string_view>

namespace monitor {

// Writes one line to the debug log: the window passes the debug log table's log, tests a
// recorder.
using DebugLine = std::function<void(std::string_view line)>;

}  // namespace monitor
