#pragma once

#include <cstdint>

namespace platform {
class IUiMessageHandler;
}

namespace monitor {

// A tool panel's "sent" message: the window's handler runs at once. A handler that fails loses
// that message, as the window's loop would, and the panel goes on.
void sendToWindow(platform::IUiMessageHandler& window, std::uint32_t id, std::intptr_t wParam,
                  std::intptr_t lParam);

}  // namespace monitor
