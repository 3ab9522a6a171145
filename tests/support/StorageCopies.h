#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/ShellRun.h"

namespace support::testing {

// The fixture file name of the folder fixtures copied to to (its folder made), replacing what is
// there. Answers to.
inline std::filesystem::path copyFixture(const std::filesystem::path& fixtures, std::string_view name,
                                         const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(fixtures / name, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// The fixtures' storage group (strg-group.strgx over three members) copied into dir, its
// members in a folder of their own (members/), so that a pattern of dir's containers does not
// list them. Answers the group document's path.
inline std::filesystem::path copyStorageGroup(const std::filesystem::path& fixtures,
                                              const std::filesystem::path& dir) {
    for (const char* member : {"strg-group-1.strg", "strg-group-2.strg", "strg-group-3.strg"})
        copyFixture(fixtures, member, dir / "members" / member);
    std::ifstream in(fixtures / "strg-group.strgx");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = text.find("\"strg-group-"); at != std::string::npos;
         at = text.find("\"strg-group-", at + 10))
        text.insert(at + 1, "members/");
    const std::filesystem::path document = dir / "strg-group.strgx";
    std::ofstream(document) << text;
    return document;
}

// The SHA-256 of every file under folder, by its path: taken before and after a reader, to show
// that it changed nothing there.
inline std::map<std::string, std::string> folderDigests(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            out[entry.path().string()] = sha256Of(entry.path().string());
    }
    return out;
}

}  // namespace support::testing
