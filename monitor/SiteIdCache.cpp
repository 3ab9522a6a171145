#include "monitor/SiteIdCache.h"

namespace monitor {

std::optional<foundation::UniqueID> SiteIdCache::parse(std::string_view text) {
    if (const auto found = _parsed.find(text); found != _parsed.end()) {
        return found->second;
    }
    if (_parsed.size() >= kMaxTexts) {
        _parsed.clear();
    }
    const std::optional<foundation::UniqueID> id = foundation::UniqueID::tryParse(text);
    _parsed.emplace(std::string(text), id);
    return id;
}

}  // namespace monitor
