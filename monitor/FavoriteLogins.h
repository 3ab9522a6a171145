#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "monitor/LoginPrompt.h"

namespace monitor {

// The logins of one favorite request: a favorite shows many cameras of a few recorders, and the
// user is asked once per recorder, not once per camera. Cancel for a recorder drops its cameras
// only. Made for one request and dropped with it.
class FavoriteLogins {
public:
    using Ask = std::function<std::optional<LoginAnswer>()>;

    // The login a slot of siteId uses: own when no dialog is due; else the first answer given for
    // that site, asking on the first slot only. Nothing when the site's login was cancelled.
    std::optional<LoginAnswer> forSlot(const std::string& siteId, const LoginAnswer& own, bool dialogDue,
                                       const Ask& ask);

private:
    std::map<std::string, std::optional<LoginAnswer>, std::less<>> _answers;
};

}  // namespace monitor
