#pragma once

#include <string>

namespace app {

// Makes path an empty file readable and writable by its owner only (mode 0600), so that a
// database SQLite then opens there is private from its first byte. True when this call made the
// file; false when something already exists at path, which is left as it is (its mode too).
// Throws SystemException for any other failure.
bool createPrivateFile(const std::string& path);

}  // namespace app
