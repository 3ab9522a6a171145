/*
 * Finds the language files of a folder and keeps the texts of one of them loaded. init must run
 * first: it maps each file's locale number to its description and path, using the text table as
 * scratch space. setLanguage then picks a path from that map and fills the same table with the
 * chosen file.
 */
#include "app/LanguageIdentifier.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/Trace.h"

namespace app {

namespace {

bool hasLanguageExtension(const std::string& name) {
    constexpr std::string_view kExtension = ".lng";
    if (name.size() < kExtension.size()) {
        return false;
    }
    const std::string_view tail = std::string_view(name).substr(name.size() - kExtension.size());
    // Only the file's side is lower-cased, as the constant already is: "X.LNG" matches.
    return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The language files of folder, in the order of their names.
std::vector<std::string> languageFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> named;  // file name, path
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        foundation::tracePrint("LanguageIdentifier: cannot list %s: %s\n", folder.c_str(),
                               error.message().c_str());
        return {};
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code typeError;
        std::string name = entry.path().filename().string();
        // The overload taking an error code gives false instead of throwing, so an entry whose
        // type cannot be read is skipped.
        if (hasLanguageExtension(name) && entry.is_regular_file(typeError)) {
            named.emplace_back(std::move(name), entry.path().string());
        }
    }
    // Directory order is unspecified; sorting makes the outcome repeatable when two files carry
    // the same locale number, where the later name wins in init.
    std::sort(named.begin(), named.end());
    std::vector<std::string> files;
    files.reserve(named.size());
    for (auto& [name, path] : named) {
        files.push_back(std::move(path));
    }
    return files;
}

}  // namespace

LanguageIdentifier& LanguageIdentifier::getInstance() {
    return foundation::getInstance<LanguageIdentifier>();
}

void LanguageIdentifier::init(const std::string& folder) {
    _names.clear();
    _paths.clear();
    // The scan overwrites the table, so the next setLanguage must load even if the number is
    // unchanged.
    _loaded = false;
    for (const std::string& file : languageFiles(folder)) {
        _table.load(file, {"IDS_LOCALE_ID", "IDS_LOCALE_DESCRIPTION"});
        const std::string& code = _table.getString("IDS_LOCALE_ID");
        // The number is hexadecimal text: "0409" gives 1033. Text that does not start with a hex
        // number gives 0.
        const auto lcid = static_cast<std::uint32_t>(std::strtoul(code.c_str(), nullptr, 16));
        _names[lcid] = _table.getString("IDS_LOCALE_DESCRIPTION");
        _paths[lcid] = file;
        _table.clear();
    }
}

void LanguageIdentifier::setLanguage(std::uint32_t lcid) {
    if (_loaded && lcid == _lcid) {
        return;
    }
    _loaded = true;
    // Holds the language really used, which is the fallback when the requested one has no file.
    _lcid = _paths.contains(lcid) ? lcid : kFallbackLcid;
    const auto path = _paths.find(_lcid);
    // Reached only when the fallback has no file either; clearing keeps the previous language's
    // texts from lingering.
    if (path == _paths.end()) {
        _table.clear();
        foundation::tracePrint("LanguageIdentifier: no language file for %u or %u; texts read \"####\"\n",
                               lcid, kFallbackLcid);
        return;
    }
    if (!_table.load(path->second)) {
        foundation::tracePrint("LanguageIdentifier: cannot read %s\n", path->second.c_str());
    }
}

}  // namespace app
