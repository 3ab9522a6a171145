/*
 * Answers repeated texts from the last entry, then from the map, and parses only unseen ones;
 * failed parses are stored too, as empty results.
 */
#include "monitor/SiteIdCache.h"

namespace monitor {

std::optional<foundation::UniqueID> SiteIdCache::parse(std::string_view text) {
    if (_last != _parsed.end() && _last->first == text) {
        return _last->second;
    }
    if (const auto found = _parsed.find(text); found != _parsed.end()) {
        _last = found;
        return found->second;
    }
    if (_parsed.size() >= kMaxTexts) {
        _parsed.clear();
    }
    // Also replaces the iterator that clear() invalidated.
    _last = _parsed.emplace(std::string(text), foundation::UniqueID::tryParse(text)).first;
    return _last->second;
}

}  // namespace monitor
