#pragma once

#include <filesystem>

namespace app {

// The folder both programs keep their files and writable data in, by one rule so that one
// operator sees one setup whichever program starts first and from wherever: TORVO_APP_DIR when
// it is set and not empty (tests, and the notification program naming its folder to the
// monitoring program it starts), else the folder of the running executable (both programs are
// installed side by side). Never the working folder: a program started from another folder
// would otherwise open another, empty setup. Always absolute: a relative TORVO_APP_DIR is taken
// from the working folder at the call.
std::filesystem::path applicationFolder();

// The folder of the running executable (/proc/self/exe); throws foundation::SystemException
// when the link cannot be read.
std::filesystem::path executableFolder();

}  // namespace app
