#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AppConstants.h"

namespace app {
class Oem;
}

namespace dialogs {

// The PRETTY_NAME of an os-release file: the last assignment's value with its quotes and
// backslash escapes taken off as a shell reads them, repaired and cut to 256 bytes on a
// character boundary. Nothing when the file cannot be read; an empty text when it names none.
std::optional<std::string> readOsReleaseName(const std::filesystem::path& path);

// The three lines the system debug page shows support: the product, the version with its build
// label, and the system. Everything it reads is given, so tests pass their own.
class ProductInfo {
public:
    struct Inputs {
        // The running executable, whose version note is read.
        std::string executablePath;
        app::OsVersion osVersion;
        // The last number of the screen control's version.
        int controlRevision = 0;
        // The os-release files in the order they are tried; the first that can be read decides.
        std::vector<std::filesystem::path> osReleasePaths{"/etc/os-release", "/usr/lib/os-release"};
    };

    // The program's own: /proc/self/exe, the process's recorded system and control revision.
    static Inputs processInputs();

    ProductInfo(const app::Oem& oem, const Inputs& inputs);

    // "name (title)".
    const std::string& productLine() const { return _product; }
    // "major.minor.build.controlRevision bYYMMDDrevision"; 0s for a file without a version.
    const std::string& versionLine() const { return _version; }
    // The version line without its build label: "major.minor.build.controlRevision".
    const std::string& versionNumbers() const { return _numbers; }
    // "pretty name arch (kernel release)", or "N/A" without a system record.
    const std::string& systemLine() const { return _system; }

private:
    std::string _product;
    std::string _version;
    std::string _numbers;
    std::string _system;
};

}  // namespace dialogs
