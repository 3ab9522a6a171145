#pragma once

#include <string>
#include <vector>

#include "dialogs/SettingsRows.h"
#include "foundation/Exception.h"

namespace app {
class Setup;
}

namespace dialogs {

// A file chosen to load settings from that cannot be read as a settings file: it cannot be
// opened, is no database, or holds no table "setup". The message gives the reason.
class SettingsFileException : public foundation::Exception {
public:
    using foundation::Exception::Exception;
};

// The rows of a settings file from elsewhere, checked: the file is opened read-only on its own
// connection, never created and never changed, and each row is accepted or refused by
// checkSettingsRows.
class SettingsFileCheck {
public:
    // Reads path; throws SettingsFileException.
    explicit SettingsFileCheck(const std::string& path);

    const CheckedSettingsRows& rows() const { return _rows; }

    // Writes the accepted rows into the store in one grouped write, without telling listeners.
    // A store error rolls the write back and propagates.
    void applyTo(app::Setup& setup) const;

private:
    CheckedSettingsRows _rows;
};

}  // namespace dialogs
