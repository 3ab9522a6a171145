#pragma once

#include <string>

#include "foundation/Exception.h"

namespace app {
class Setup;
}

namespace dialogs {

// A settings file that could not be saved; the message names the file and the reason.
class SettingsSaveException : public foundation::Exception {
public:
    using foundation::Exception::Exception;
};

// Saves every row of the store into a settings file at target: a private file (0600) beside it
// under a temporary name gets the settings table and the rows, and is then renamed over target.
// On any failure the temporary file is deleted, an existing target stays as it was, and
// SettingsSaveException is thrown.
void saveSettingsFile(app::Setup& setup, const std::string& target);

}  // namespace dialogs
