#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/UniqueID.h"

namespace monitor {

// The identifiers of the sites whose events arrive, parsed once per site rather than once per
// event: a camera's title or status may arrive many times a second. Answers what
// foundation::UniqueID::tryParse answers for the text. Holds at most kMaxTexts texts and starts
// again when full, so texts the recorders send cannot grow it without bound. UI thread only.
class SiteIdCache {
public:
    static constexpr std::size_t kMaxTexts = 2048;

    SiteIdCache() = default;
    SiteIdCache(const SiteIdCache&) = delete;
    SiteIdCache& operator=(const SiteIdCache&) = delete;

    std::optional<foundation::UniqueID> parse(std::string_view text);
    std::size_t size() const { return _parsed.size(); }

private:
    using Parsed = std::map<std::string, std::optional<foundation::UniqueID>, std::less<>>;

    Parsed _parsed;
    // A storm of events mostly names one site over and over: its entry is tried before the map.
    Parsed::const_iterator _last = _parsed.end();
};

}  // namespace monitor
