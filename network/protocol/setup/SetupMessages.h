#pragma once

#include <cstdint>

#include "network/protocol/live/LiveMessages.h"

namespace network {

// The messages the setup client gives the control's window; wParam is the handle unless noted.
// Posted messages carry plain values or an owned copy; sent ones point at a record that lives
// only while the message is handled.
enum SetupMessage : std::uint32_t {
    kSetupLoggedIn = kWmUser + 4001,          // posted, lParam 0
    kSetupDisconnected = kWmUser + 4002,      // posted, lParam the reason (301 when the user asked)
    kSetupFirstNotice = kWmUser + 4004,       // posted, lParam 0
    kSetupSecondNotice = kWmUser + 4005,      // posted, lParam 0
    kSetupScreenImage = kWmUser + 4006,       // sent, lParam const ScreenImage*
    kSetupScreenInfo = kWmUser + 4007,        // sent, lParam const ScreenInfo*
    kSetupFin = kWmUser + 4008,               // posted, wParam 0, lParam 0
    kSetupUpgradeReady = kWmUser + 4009,      // posted, payload: UpgradeReady
    kSetupUpgradeSucceeded = kWmUser + 4010,  // posted, lParam (extra << 16) | code
    kSetupUpgradeFailed = kWmUser + 4011,     // posted, lParam (extra << 16) | (code & 0xFFFF)
    kSetupSystemInfo = kWmUser + 4012,        // posted, wParam 0, lParam 0
    kSetupTitles = kWmUser + 4013,            // posted, payload: TitleInfo
    kSetupStatus = kWmUser + 4014,            // sent, lParam the status (100 is not passed on)
    kSetupImportRequest = kWmUser + 4015,     // sent, lParam the value
    kSetupExportSize = kWmUser + 4016,        // sent, lParam the file size
    kSetupExportData = kWmUser + 4017,        // sent, lParam const FileTransferData*
    kSetupRecorderFeedback = kWmUser + 4018,  // sent, lParam the value
};

}  // namespace network
