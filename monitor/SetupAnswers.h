#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "seams/FileChooser.h"

namespace app {
class StringTable;
}

// What the main window answers a remote setup session with: the file dialogs of an upgrade
// package, an exported and an imported configuration, the text of an upgrade's result, and which
// ends of a session are news to the user. The program never reads or writes these files; the
// control does, from the chosen path.
namespace monitor {

// An open dialog for an upgrade package (*.pkg) that must exist.
FileChoice upgradePackageChoice();
// A save dialog, asking before it overwrites, by vlmFileTransferType: cfg, csv, and for any
// other type a filter named "error" that shows every file, with no default extension.
FileChoice exportChoice(std::int32_t fileType);
// An open dialog for a configuration file (*.cfg) that must exist.
FileChoice importChoice();

// The reason key of a vlmUpgradeResult from 1 to 9; nothing for any other result.
std::optional<std::string_view> upgradeFailureReasonKey(std::int32_t result);
// "IDS_UPGRADE_FAILED"'s text, a blank line, and the reason's text when there is one.
std::string upgradeFailureText(std::int32_t result, const app::StringTable& texts);

// Whether a failed upgrade refused the package itself (not valid for this recorder): the
// recorder is untouched and the operator may choose another package in the same session.
bool isUpgradePackageRefused(std::int32_t result);
// The text of an upgrade the recorder accepted ("IDS_UPGRADE_COMPLETED").
std::string upgradeCompletedText(const app::StringTable& texts);

// Whether a setup session's end is shown: not when the channel closed or the user asked.
bool isSetupDisconnectionShown(std::int32_t reason);

}  // namespace monitor
