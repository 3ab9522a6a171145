#include "app/ProgramVersion.h"

#include <cstdio>

#include "app/AppConstants.h"

namespace app {

ProgramVersion ProgramVersion::of(const std::string& executable) {
    ProgramVersion version;
    if (!getFileVersion(executable, version.major, version.minor, version.build, version.revision)) {
        return {};
    }
    return version;
}

std::string ProgramVersion::numbers(int fourth) const {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", major, minor, build, fourth);
    return text;
}

std::string ProgramVersion::buildLabel() const {
    char text[32];
    std::snprintf(text, sizeof text, "b%02d%02d%02d%d", 11, 9, 16, revision);
    return text;
}

}  // namespace app
