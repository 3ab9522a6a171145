#include "tools/monitorstub/StubRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace monitorstub {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += jsonString(items[i]);
    }
    return out + "]";
}

std::string startRecord(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const char* const* environment) {
    std::vector<std::string> names;
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        names.emplace_back(variable.substr(0, variable.find('=')));
    }
    std::sort(names.begin(), names.end());
    return "{\"argv\": " + jsonArray(arguments) + ", \"cwd\": " + jsonString(cwd.string()) +
           ", \"env\": " + jsonArray(names) + "}";
}

bool appendRecord(std::string_view line) {
    const char* path = std::getenv("TORVO_STUB_RECORD");
    if (path == nullptr || *path == '\0') {
        return true;
    }
    std::ofstream file(path, std::ios::app | std::ios::binary);
    file << line << '\n';
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace monitorstub
