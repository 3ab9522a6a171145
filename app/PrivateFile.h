#pragma once

#include <string>

namespace app {

// Creates path as an empty file of mode 0600 when nothing is there, so that a database the
// programs create is readable by its user alone from its first byte; an existing file keeps
// its mode. Throws foundation::SystemException for any failure other than "exists".
void createPrivateFileIfMissing(const std::string& path);

}  // namespace app
