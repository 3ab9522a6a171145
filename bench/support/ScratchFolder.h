#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace bench {

// A folder of the benchmark's own under the current directory (the build tree, where the disk
// the figures speak of is; never tmpfs), removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix) {
        std::string pattern =
            std::filesystem::current_path().string() + "/" + std::string(prefix) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchFolder() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;  // empty when the folder could not be made
};

}  // namespace bench
