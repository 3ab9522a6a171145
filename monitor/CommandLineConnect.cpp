/*
 * Turns the parsed command line into at most one connectSite message. Three lookups run in turn,
 * each returning a site by value or nothing, and the first result is wrapped in a local item and
 * handed straight to the window. The stored lookups hold the table's lock only while they copy, so
 * the window is called without it.
 */
#include "monitor/CommandLineConnect.h"

#include "app/ConnectionItem.h"
#include "app/PasswordFile.h"
#include "app/SiteContainer.h"
#include "app/StoredLogin.h"
#include "foundation/UniqueID.h"
#include "monitor/CommandLineInfo.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"
#include "seams/MessageBoxes.h"

namespace monitor {
namespace {

constexpr std::int32_t kHighestPort = 65535;

}  // namespace

CommandLineConnect::CommandLineConnect(const CommandLineInfo& commandLine, app::SiteContainer& sites,
                                       platform::IUiMessageHandler& window, MessageBoxes& boxes,
                                       std::string title)
    : _commandLine(commandLine), _sites(sites), _window(window), _boxes(boxes), _title(std::move(title)) {}

bool CommandLineConnect::connectFromCommandLine(MainMode mode) {
    std::optional<app::Site> site = storedSiteById();
    // An identifier that parses but is not in the table counts as no result, so the MAC address
    // and then the typed address are still tried.
    if (!site) {
        site = storedSiteByMac();
    }
    if (!site) {
        site = newSite(mode);
    }
    if (!site) {
        return false;
    }
    // The message carries the address of this local item as an integer. That works because
    // handleMessage is called directly; a queued message would be read after the item is gone.
    app::ConnectionSiteItem item;
    item._site = *site;
    item._dateTime = _commandLine.time();
    const ConnectPurpose purpose =
        mode == MainMode::playback ? ConnectPurpose::playback : ConnectPurpose::live;
    platform::UiMessage message{messageId(MainMessage::connectSite), reinterpret_cast<std::intptr_t>(&item),
                                static_cast<std::intptr_t>(purpose), nullptr};
    _window.handleMessage(message);
    return true;
}

std::optional<app::Site> CommandLineConnect::storedSiteById() {
    if (_commandLine.siteId().empty()) {
        return std::nullopt;
    }
    const std::optional<foundation::UniqueID> id = foundation::UniqueID::tryParse(_commandLine.siteId());
    if (!id) {
        return std::nullopt;
    }
    // The guard lasts until the return statement has made its copy; the pointer from find must not
    // outlive it.
    foundation::MutexLock lock(_sites._cacheMutex);
    if (const app::Site* stored = _sites.find(*id)) {
        return *stored;
    }
    return std::nullopt;
}

std::optional<app::Site> CommandLineConnect::storedSiteByMac() {
    if (_commandLine.siteMac().empty()) {
        return std::nullopt;
    }
    foundation::MutexLock lock(_sites._cacheMutex);
    for (const auto& [id, stored] : _sites._cache) {
        if (stored->getMac() == _commandLine.siteMac()) {
            return *stored;
        }
    }
    return std::nullopt;
}

std::optional<app::Site> CommandLineConnect::newSite(MainMode mode) {
    const std::int32_t port = _commandLine.sitePort();
    // 0 is both the default and what parseLeadingInt gives for a value without digits, so
    // "/siteport:abc" ends here like a missing switch.
    if (_commandLine.siteName().empty() || _commandLine.siteAddress().empty() || port == 0) {
        return std::nullopt;
    }
    if (port < 0 || port > kHighestPort) {
        return std::nullopt;
    }
    app::Site site;
    site.setName(_commandLine.siteName());
    site.setAddress(_commandLine.siteAddress());
    // setPorts takes all three ports, so the other two are read back from the fresh site:
    // "/siteport:9000" in playback mode changes the middle one alone.
    if (mode == MainMode::playback) {
        site.setPorts(site.getLivePort(), port, site.getSetupPort());
    } else {
        site.setPorts(port, site.getPlaybackPort(), site.getSetupPort());
    }
    if (!_commandLine.siteUser().empty()) {
        const std::string password = _commandLine.sitePasswordFile().empty() ? std::string() : sitePassword();
        site.setAccount(_commandLine.siteUser().c_str(), password.c_str(), true);
    } else {
        // Has to follow setAddress and setPorts, since the stored login is matched on both.
        lendStoredLogin(site, mode);
    }
    return site;
}

void CommandLineConnect::lendStoredLogin(app::Site& site, MainMode mode) {
    // Only the recorder itself lends its login: the same address and the same port of the mode.
    // A name is anyone's to type, so it never does.
    app::takeStoredLogin(_sites, site,
                         mode == MainMode::playback ? app::SitePortKind::playback : app::SitePortKind::live);
}

std::string CommandLineConnect::sitePassword() {
    try {
        return app::readPasswordFile(_commandLine.sitePasswordFile());
    } catch (const app::PasswordFileException& failure) {
        _boxes.show(MessageIcon::warning, failure.getMessage(), _title, MessageButtons::ok);
        return {};
    }
}

}  // namespace monitor
