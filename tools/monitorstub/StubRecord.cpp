/*
 * Turns program starts and dropped blocks into one-line JSON records and appends lines to a file.
 * The JSON is put together by hand: jsonString quotes and escapes text, jsonArray builds on it,
 * and both record functions use it for free text while numbers go in bare. The record functions
 * just return text; writing it is left to the caller, through appendRecord.
 */
#include "tools/monitorstub/StubRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/ConnectionItem.h"

namespace monitorstub {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xc3 would be negative, pass the range test wrongly
        // and print as ffffffc3.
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
    // Holds finished JSON, either the bare word null or a quoted string, so it is appended below
    // without further quoting.
    std::string appDir = "null";
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        names.emplace_back(name);
        // The name is shorter than the entry only if there is an '='. An empty value therefore
        // gives "", while a missing variable stays null. Other variables are recorded by name
        // alone.
        if (name == "TORVO_APP_DIR" && name.size() < variable.size()) {
            appDir = jsonString(variable.substr(name.size() + 1));
        }
    }
    // Sorting makes the record independent of the order of the environment.
    std::sort(names.begin(), names.end());
    return "{\"argv\": " + jsonArray(arguments) + ", \"cwd\": " + jsonString(cwd.string()) +
           ", \"env\": " + jsonArray(names) + ", \"appDir\": " + appDir + "}";
}

std::string dropRecord(std::span<const std::uint8_t> block) {
    app::ConnectionItem receiver;
    if (!receiver.readFrom(block)) {
        return "{\"drop\": null, \"bytes\": " + std::to_string(block.size()) + "}";
    }
    std::string out = "{\"drop\": {\"kind\": " + std::to_string(receiver.getKind());
    const app::Site* site = nullptr;
    const foundation::DateTime* when = nullptr;
    // A dated item sets both pointers, the other two kinds just the site. An item of another type
    // leaves both null, and the record then holds only its kind.
    if (const auto* dated = dynamic_cast<const app::ConnectionSiteDateItem*>(receiver.getItem())) {
        site = &dated->_site;
        when = &dated->_dateTime;
    } else if (const auto* found = dynamic_cast<const app::ConnectionAutoSiteItem*>(receiver.getItem())) {
        site = &found->_site;
    } else if (const auto* camera = dynamic_cast<const app::ConnectionSiteCameraBase*>(receiver.getItem())) {
        site = &camera->_site;
    }
    if (site != nullptr) {
        out += ", \"name\": " + jsonString(site->getName()) +
               ", \"address\": " + jsonString(site->getAddress()) + ", \"ports\": [" +
               std::to_string(site->getLivePort()) + ", " + std::to_string(site->getPlaybackPort()) + ", " +
               std::to_string(site->getSetupPort()) + "]" +
               ", \"passwordEmpty\": " + (site->getPassword().empty() ? "true" : "false");
    }
    if (when != nullptr) {
        char text[32] = "";
        // An unset time is written as an empty string, which differs from an item without a time,
        // where the key is absent.
        if (!when->isUnset()) {
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when->getYear(),
                          when->getMonth(), when->getDay(), when->getHour(), when->getMinute(),
                          when->getSecond());
        }
        out += ", \"time\": " + jsonString(text);
    }
    return out + "}}";
}

bool appendRecord(std::string_view line) {
    const char* path = std::getenv("TORVO_STUB_RECORD");
    // No path means recording is off, which counts as success.
    if (path == nullptr || *path == '\0') {
        return true;
    }
    std::ofstream file(path, std::ios::app | std::ios::binary);
    file << line << '\n';
    // Flushing before the test matters, since a failed write of buffered data may show only then.
    // A failed open also yields false.
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace monitorstub
