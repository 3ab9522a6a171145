#pragma once

#include <filesystem>

namespace monitor {

// The folder the program's files and writable data live in: TORVO_APP_DIR when it is set and
// not empty (tests, and the notification program naming the folder it runs in), else the
// folder of the running executable.
std::filesystem::path applicationFolder();

// The folder of the running executable (/proc/self/exe); throws foundation::SystemException
// when the link cannot be read.
std::filesystem::path executableFolder();

}  // namespace monitor
