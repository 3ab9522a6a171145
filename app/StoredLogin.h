#pragma once

#include <functional>

namespace app {

class Site;
class SiteContainer;

// Which of a site's ports a connection of the window's mode uses.
enum class SitePortKind { live, playback };

int sitePortOf(const Site& site, SitePortKind kind);

// Whether stored is the recorder arriving names: the same address, byte for byte, and the same
// port of the mode. A stored recorder password is only ever sent to that recorder, so this is
// the one test by which a site arriving from outside the site table (a drop, the command line,
// a notification, discovery) may take a stored login; an identifier, a MAC address or a name is
// anyone's to copy and never lends one alone.
bool isSameRecorder(const Site& stored, const Site& arriving, SitePortKind kind);

// Gives arriving the user, password and automatic login of the first stored site that
// mayLend accepts (every stored site when it is empty) and that isSameRecorder. Without one,
// arriving is a new site: it keeps its user name but has no password and no automatic login,
// so the login dialog asks. Takes the site table's _cacheMutex for the look-up only. True when
// a login was lent.
bool takeStoredLogin(SiteContainer& sites, Site& arriving, SitePortKind kind,
                     const std::function<bool(const Site& stored)>& mayLend = {});

}  // namespace app
