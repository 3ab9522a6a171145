#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace platform::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ChannelTempFolder {
public:
    ChannelTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "torvo-channel-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ~ChannelTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ChannelTempFolder(const ChannelTempFolder&) = delete;
    ChannelTempFolder& operator=(const ChannelTempFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace platform::testing
