/*
 * Keeps one answer per site id and calls ask only when the map has none; a cancelled answer is
 * stored too, so that site stays cancelled.
 */
#include "monitor/FavoriteLogins.h"

namespace monitor {

std::optional<LoginAnswer> FavoriteLogins::forSlot(const std::string& siteId, const LoginAnswer& own,
                                                   bool dialogDue, const Ask& ask) {
    if (!dialogDue) {
        return own;
    }
    const auto known = _answers.find(siteId);
    if (known != _answers.end()) {
        return known->second;
    }
    return _answers.emplace(siteId, ask()).first->second;
}

}  // namespace monitor
