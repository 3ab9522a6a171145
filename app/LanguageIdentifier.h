#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/StringTable.h"
#include "foundation/thread/Singleton.h"

namespace app {

// Knows the language files of the language folder and loads the texts of the chosen language
// into its StringTable, which every window asks for its texts.
//
// The process's one is getInstance(); tests construct their own. Used on the UI thread only.
class LanguageIdentifier : public foundation::ISingleton {
public:
    // The language every other one falls back to (English, United States).
    static constexpr std::uint32_t kFallbackLcid = 1033;

    LanguageIdentifier() = default;
    static LanguageIdentifier& getInstance();

    // Learns every regular file of folder whose name ends in ".lng" (any case), taken in the
    // order of their names, so a later name replaces an earlier one of the same language code.
    // Each file's "IDS_LOCALE_ID" (hexadecimal; missing gives 0) and "IDS_LOCALE_DESCRIPTION"
    // are recorded. The table is empty afterwards; texts come with setLanguage. A folder that
    // cannot be listed leaves no languages (traced).
    void init(const std::string& folder);
    // Loads the texts of lcid, or of 1033 when lcid has no file; the current language again does
    // nothing until init learns the languages anew (a second window of the process), which
    // empties the table. With no file for 1033 either, the table stays empty and every text
    // reads "####".
    void setLanguage(std::uint32_t lcid);

    // Forgets the languages the folder offered (the main window's end); the loaded texts stay.
    void forgetLanguages() {
        _names.clear();
        _paths.clear();
    }

    std::uint32_t getLcid() const { return _lcid; }
    // Language code -> name as the user reads it, ascending.
    const std::map<std::uint32_t, std::string>& getLanguageNames() const { return _names; }
    const StringTable& getStringTable() const { return _table; }

private:
    std::uint32_t _lcid = 0;
    bool _loaded = false;  // setLanguage ran since init emptied the table
    StringTable _table;
    std::map<std::uint32_t, std::string> _names;
    std::map<std::uint32_t, std::string> _paths;
};

}  // namespace app
