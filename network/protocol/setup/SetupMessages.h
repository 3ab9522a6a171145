#pragma once

#include <cstdint>

#include "platform/UiLoop.h"

namespace network {

// The messages the setup client gives the control's window; wParam is the handle unless noted.
// Posted messages carry plain values or an owned copy; sent ones point at a record that lives
// only while the message is handled.
enum SetupMessage : std::uint32_t {
    kSetupLoggedIn = platform::kWmUser + 4001,          // posted, lParam 0
    kSetupDisconnected = platform::kWmUser + 4002,      // posted, lParam the reason (301 when the user asked)
    kSetupFirstNotice = platform::kWmUser + 4004,       // posted, lParam 0
    kSetupSecondNotice = platform::kWmUser + 4005,      // posted, lParam 0
    kSetupScreenImage = platform::kWmUser + 4006,       // sent, lParam const ScreenImage*
    kSetupScreenInfo = platform::kWmUser + 4007,        // sent, lParam const ScreenInfo*
    kSetupFin = platform::kWmUser + 4008,               // posted, wParam 0, lParam 0
    kSetupUpgradeReady = platform::kWmUser + 4009,      // posted, payload: UpgradeReady
    kSetupUpgradeSucceeded = platform::kWmUser + 4010,  // posted, lParam (extra << 16) | code
    kSetupUpgradeFailed = platform::kWmUser + 4011,     // posted, lParam (extra << 16) | (code & 0xFFFF)
    kSetupSystemInfo = platform::kWmUser + 4012,        // posted, wParam 0, lParam 0
    kSetupTitles = platform::kWmUser + 4013,            // posted, payload: TitleInfo
    kSetupStatus = platform::kWmUser + 4014,            // sent, lParam the status (100 is not passed on)
    kSetupImportRequest = platform::kWmUser + 4015,     // sent, lParam the value
    kSetupExportSize = platform::kWmUser + 4016,        // sent, lParam the file size
    kSetupExportData = platform::kWmUser + 4017,        // sent, lParam const FileTransferData*
    kSetupRecorderFeedback = platform::kWmUser + 4018,  // sent, lParam the value
};

}  // namespace network
