/*
 * Builds the product, version and system texts once, in the constructor, from the inputs it is
 * given. processInputs gathers the running process's values; the constructor reads the version
 * from the executable and tries the os-release paths in order. readOsReleaseName takes the name
 * out through trimmed and unquote, then repairs and cuts it.
 */
#include "dialogs/ProductInfo.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "app/ProgramVersion.h"
#include "app/oem/Oem.h"
#include "foundation/Utf8.h"

namespace dialogs {
namespace {

constexpr std::size_t kMaxNameBytes = 256;

// A shell word: single quotes keep everything, double quotes let a backslash escape only
// $ ` " \ and a line break, and outside quotes a backslash escapes any character.
std::string unquote(std::string_view value) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                out += c;
            }
        } else if (c == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            // Inside double quotes a backslash before an ordinary character is kept, and that
            // character is handled on the next pass: a\b stays as it is, while a\$b becomes a$b.
            if (quote == '"' && std::string_view("$`\"\\\n").find(next) == std::string_view::npos) {
                out += c;
            } else {
                out += next;
                ++i;
            }
        } else if (c == '"' || (c == '\'' && quote == 0)) {
            // Closes the quote that c matches, otherwise opens one; a single quote inside double
            // quotes does not get here and is kept as text.
            quote = quote == c ? 0 : c;
        } else {
            out += c;
        }
    }
    return out;
}

// Carriage returns go too, since getline leaves one at the end of a line that closes with CR LF.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string architectureText(const std::string& machine) {
    if (machine == "x86_64") {
        return " x64";
    }
    // Matches i386, i486, i586 and i686.
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        machine.ends_with("86")) {
        return " x86";
    }
    return machine.empty() ? std::string() : " " + machine;
}

}  // namespace

std::optional<std::string> readOsReleaseName(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::string name;
    for (std::string line; std::getline(in, line);) {
        const std::string_view text = trimmed(line);
        if (text.starts_with(kKey)) {
            name = unquote(text.substr(kKey.size()));
        }
    }
    // Repair comes before the cut, so that the byte limit holds for the final text whatever the
    // repair did to its length.
    const std::string repaired = foundation::repairUtf8(name);
    return std::string(foundation::cutUtf8Bytes(repaired, kMaxNameBytes));
}

ProductInfo::Inputs ProductInfo::processInputs() {
    const app::AppConstants& constants = app::AppConstants::getInstance();
    Inputs inputs;
    inputs.executablePath = "/proc/self/exe";
    inputs.osVersion = constants.getOsVersion();
    inputs.controlRevision = constants.controlRevision;
    return inputs;
}

ProductInfo::ProductInfo(const app::Oem& oem, const Inputs& inputs)
    : _product(oem.getName() + " (" + oem.getTitle() + ")") {
    const app::ProgramVersion version = app::ProgramVersion::of(inputs.executablePath);
    _numbers = version.numbers(inputs.controlRevision);
    _version = _numbers + " " + version.buildLabel();

    const app::OsVersion& os = inputs.osVersion;
    if (os.systemName.empty()) {
        _system = "N/A";
        return;
    }
    std::string name;
    for (const std::filesystem::path& path : inputs.osReleasePaths) {
        // A file that opens but names nothing still ends the search: its empty text counts as
        // read, and the fallback below supplies "Linux".
        if (std::optional<std::string> read = readOsReleaseName(path)) {
            name = std::move(*read);
            break;
        }
    }
    if (name.empty()) {
        name = "Linux";
    }
    _system = name + architectureText(os.machine) + " (kernel " + os.release + ")";
}

}  // namespace dialogs
