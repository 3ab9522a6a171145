/*
 * Lends a stored login to a site that came from elsewhere, once address and port of the mode
 * agree. The look-up walks the site cache under its mutex; only when nothing matches is the
 * arriving site stripped of its password.
 */
#include "app/StoredLogin.h"

#include "app/Site.h"
#include "app/SiteContainer.h"

#include <string>

namespace app {

int sitePortOf(const Site& site, SitePortKind kind) {
    return kind == SitePortKind::playback ? site.getPlaybackPort() : site.getLivePort();
}

bool isSameRecorder(const Site& stored, const Site& arriving, SitePortKind kind) {
    return stored.getAddress() == arriving.getAddress() &&
           sitePortOf(stored, kind) == sitePortOf(arriving, kind);
}

bool takeStoredLogin(SiteContainer& sites, Site& arriving, SitePortKind kind,
                     const std::function<bool(const Site& stored)>& mayLend) {
    {
        foundation::MutexLock lock(sites._cacheMutex);
        for (const auto& [id, stored] : sites._cache) {
            // mayLend runs with the cache mutex held and before the recorder test, so it also sees
            // sites of other recorders.
            if ((!mayLend || mayLend(*stored)) && isSameRecorder(*stored, arriving, kind)) {
                arriving.setAccount(stored->getUser().c_str(), stored->getPassword().c_str(),
                                    stored->isAutoLogin());
                // A password this machine's site key cannot open is said, not sent empty.
                arriving.setUnreadableEnvelope(stored->unreadableEnvelope());
                return true;
            }
        }
    }
    // Copied first, so the pointer given to setAccount does not point into the site being changed.
    const std::string user = arriving.getUser();
    arriving.setAccount(user.c_str(), "", false);
    arriving.setUnreadableEnvelope({});
    return false;
}

}  // namespace app
