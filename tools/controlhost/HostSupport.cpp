#include "tools/controlhost/HostSupport.h"

#include <cstdlib>
#include <fstream>

namespace controlhost {

std::optional<std::string> hostPassword(const std::optional<std::string>& passwordFile) {
    if (passwordFile) {
        std::ifstream file(*passwordFile);
        std::string line;
        if (!file || !std::getline(file, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (const char* fromEnvironment = std::getenv("TORVO_PASSWORD"))
        return std::string(fromEnvironment);
    return std::nullopt;
}

int pageLayoutFor(int tiles) {
    constexpr int kLargestLayout = 7;
    int layout = 0;
    while (layout < kLargestLayout && (layout + 1) * (layout + 1) < tiles)
        ++layout;
    return layout;
}

}  // namespace controlhost
