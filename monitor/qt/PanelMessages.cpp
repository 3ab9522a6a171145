/*
 * Calls the window's handler directly and traces an exception of the two caught types with the
 * message's id instead of passing it to the panel.
 */
#include "monitor/qt/PanelMessages.h"

#include <exception>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "platform/UiLoop.h"

namespace monitor {

void sendToWindow(platform::IUiMessageHandler& window, std::uint32_t id, std::intptr_t wParam,
                  std::intptr_t lParam) {
    platform::UiMessage message{id, wParam, lParam, nullptr};
    try {
        // Anything thrown that is neither type still reaches the caller.
        window.handleMessage(message);
    } catch (const foundation::Exception& error) {
        foundation::tracePrint("PANEL MESSAGE %u LOST: %s", id, error.getMessage());
    } catch (const std::exception& error) {
        foundation::tracePrint("PANEL MESSAGE %u LOST: %s", id, error.what());
    }
}

}  // namespace monitor
