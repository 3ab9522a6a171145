#pragma once

#include <optional>
#include <string>

#include "monitor/MainMode.h"

namespace app {
class Site;
class SiteContainer;
}  // namespace app
namespace platform {
class IUiMessageHandler;
}  // namespace platform

namespace monitor {

class CommandLineInfo;
class MessageBoxes;

// The recorder the command line names, connected once the user is in. The rules are tried in
// order and the first that yields a site wins:
//  1. "/siteid:" holding a valid identifier text: the stored site of that identifier, whole;
//  2. "/sitemac:": the first stored site whose MAC address equals it exactly (case included),
//     whole;
//  3. "/sitename:", "/siteaddr:" and a "/siteport:" not 0: a new site of that name and address
//     with 16 cameras, the port (1 to 65535; another yields nothing) as the mode's (live port in live mode,
//     playback port in playback mode). With "/siteuser:" it logs in as that user with the password of
//     "/sitepasswd-file:" (automatic login on; an unreadable file gives a warning box and an empty
//     password). Without "/siteuser:" it takes a stored site's login only when
//     that site's address and its port of the mode equal the given ones exactly; a name never
//     lends a login, so a command line cannot borrow a stored site's password by naming it.
//  4. otherwise nothing is sent.
// Stored records are copied under the site table's _cacheMutex, which is released before the
// site is sent as the connectSite message (wParam: a ConnectionSiteItem the caller owns, read
// during the call only; lParam: ConnectPurpose live or playback) with the command line's time.
class CommandLineConnect {
public:
    // All must outlive it. title: the program's name, for the warning box.
    CommandLineConnect(const CommandLineInfo& commandLine, app::SiteContainer& sites,
                       platform::IUiMessageHandler& window, MessageBoxes& boxes, std::string title);

    // Sends the site the rules yield; true when one was sent.
    bool connectFromCommandLine(MainMode mode);

private:
    std::optional<app::Site> storedSiteById();
    std::optional<app::Site> storedSiteByMac();
    std::optional<app::Site> newSite(MainMode mode);
    // The login of the stored site at the same address and port of the mode, if any.
    void lendStoredLogin(app::Site& site, MainMode mode);
    // The text of "/sitepasswd-file:"; empty after a warning box when it cannot be read.
    std::string sitePassword();

    const CommandLineInfo& _commandLine;
    app::SiteContainer& _sites;
    platform::IUiMessageHandler& _window;
    MessageBoxes& _boxes;
    std::string _title;
};

}  // namespace monitor
