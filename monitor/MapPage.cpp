/*
 * Prepares what the map panel's browser loads and checks whether the map service answers.
 * MapSettings::read supplies the tile template, from which one parser derives both the probe's
 * host and port and the image source in the page's policy, so the two agree on what counts as a
 * valid server. The page helpers turn templates, texts, colours and folders into HTML or URLs. A
 * probe takes two calls: startProbe begins a connection, and probeConnected judges it once the
 * descriptor reports writable.
 */
#include "monitor/MapPage.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/IniFile.h"

namespace monitor {

namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

// freeaddrinfo releases the whole chained list, so the pointer to its head is enough.
struct AddressInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// Characters a file URL's path keeps as they are.
bool plainInPath(unsigned char c) {
    // Explicit ranges keep the answer independent of the locale, unlike isalnum.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

MapSettings MapSettings::read(const std::filesystem::path& applicationFolder) {
    app::IniFile ini;
    ini.load((applicationFolder / "app.ini").string());
    MapSettings settings{ini.getString("TORVO2", "MapScript", "map-api.js"),
                         ini.getString("TORVO2", "MapProbe", ""), ini.getString("TORVO2", "MapTiles", "")};
    // A configured probe wins over the derived one. With no usable tile server either, the probe
    // stays empty and startProbe returns an invalid descriptor.
    if (settings.probe.empty()) {
        settings.probe = tileServerHostPort(settings.tiles);
    }
    return settings;
}

namespace {

struct TileServer {
    std::string scheme;
    std::string host;  // "{s}" kept
    std::string port;  // empty: the scheme's
};

// Splits a template into scheme, host and port, and yields nothing when a part is unusable. The
// path after the host is dropped, and a missing port stays empty so that callers can tell it from
// a given one.
std::optional<TileServer> parseTileServer(std::string_view tiles) {
    TileServer server;
    const std::size_t separator = tiles.find("://");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    server.scheme = std::string(tiles.substr(0, separator));
    if (server.scheme != "http" && server.scheme != "https") {
        return std::nullopt;
    }
    const std::string_view rest = tiles.substr(separator + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    // A literal IPv6 address keeps its colons inside the brackets.
    const std::size_t bracket = authority.rfind(']');
    // Only a colon after the closing bracket starts a port. In "[a:b]" the last colon is at 2 and
    // the bracket at 4, so the whole text is the host; in "[a:b]:90" the colon at 5 splits off
    // port 90.
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        server.host = std::string(authority.substr(0, colon));
        server.port = std::string(authority.substr(colon + 1));
        // A colon with nothing behind it is refused instead of falling back to the scheme's port.
        if (server.port.empty() || server.port.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
    } else {
        server.host = std::string(authority);
    }
    // The host is later copied unquoted into the policy, where a space, semicolon or comma would
    // end the source and begin something else.
    if (server.host.empty() || server.host.find_first_of(" \"'<>;,") != std::string::npos) {
        return std::nullopt;
    }
    return server;
}

}  // namespace

std::string tileServerHostPort(std::string_view tiles) {
    const std::optional<TileServer> server = parseTileServer(tiles);
    if (!server) {
        return {};
    }
    std::string host = server->host;
    // A real lookup needs a concrete name, so "{s}.maps" over https without a port becomes
    // "a.maps:443".
    if (const std::size_t at = host.find("{s}"); at != std::string::npos) {
        host.replace(at, 3, "a");  // the first of Leaflet's default subdomains
    }
    return host + ":" + (server->port.empty() ? (server->scheme == "https" ? "443" : "80") : server->port);
}

// Without a valid server tileSource stays empty and images are limited to file and data sources.
// Otherwise it starts with a space, because it is appended to that list.
std::string mapPagePolicy(std::string_view tiles) {
    std::string tileSource;
    if (const std::optional<TileServer> server = parseTileServer(tiles)) {
        std::string host = server->host;
        // A policy allows a wildcard only as the whole leftmost label, so "{s}.maps" becomes
        // "*.maps", while a "{s}" elsewhere is left as it is.
        if (host.rfind("{s}.", 0) == 0) {
            host.replace(0, 3, "*");
        }
        tileSource = " " + server->scheme + "://" + host + (server->port.empty() ? "" : ":" + server->port);
    }
    return "default-src 'none'; script-src 'unsafe-inline' file:; style-src 'unsafe-inline' file:; "
           "img-src file: data:" +
           tileSource + "; connect-src 'none'; form-action 'none'; base-uri file:";
}

bool prepareBrowserSandbox(unsigned uid, const std::function<void(std::string_view)>& debugLine) {
    static constexpr const char* kVariable = "QTWEBENGINE_DISABLE_SANDBOX";
    // A variable that exists but is empty also counts as set, and is left alone.
    if (uid != 0 || std::getenv(kVariable) != nullptr) {
        return false;
    }
    ::setenv(kVariable, "1", 0);
    if (debugLine) {
        debugLine(
            "Running as root: the map panel's browser runs without its sandbox "
            "(QTWEBENGINE_DISABLE_SANDBOX=1)");
    }
    return true;
}

// Makes one pass, copying to a separate string, which is why inserted values are not searched.
// With x as "1", "a{{x}}b{{y}}" gives "a1b{{y}}". If a key occurs twice in the table, the first
// entry wins.
std::string fillPage(std::string_view page, std::span<const PagePlaceholder> values) {
    std::string filled;
    filled.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find(kOpen, at);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = page.find(kClose, open + kOpen.size());
        // An opening mark without its end is no placeholder; the loop stops and the final append
        // copies it with the remaining text.
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = page.substr(open + kOpen.size(), close - open - kOpen.size());
        filled.append(page.substr(at, open - at));
        bool known = false;
        for (const auto& [key, value] : values) {
            if (key == name) {
                filled.append(value);
                known = true;
                break;
            }
        }
        // Unknown names are copied back with their braces, so a missing table entry remains
        // visible in the page.
        if (!known) {
            filled.append(page.substr(open, close + kClose.size() - open));
        }
        at = close + kClose.size();
    }
    filled.append(page.substr(std::min(at, page.size())));
    return filled;
}

// Each input character is handled once, so the ampersand of a written entity is not escaped again.
// Bytes of multibyte UTF-8 characters pass through unchanged.
std::string htmlEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string htmlColor(std::uint32_t argb) {
    // Eight characters hold the hash, six digits and the terminator; the mask keeps the number
    // within six digits. 0xFF163881 gives "#163881".
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%06x", static_cast<unsigned>(argb & 0xFFFFFFu));
    return text.data();
}

// The image names are relative, so the page has to be loaded with a base URL such as the one
// folderUrl builds.
std::string failurePage(std::string_view loadFailed, std::string_view checkInternet) {
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
        "<title>Load Failed</title></head><body background=\"GPS_load_failed_BG.png\">"
        "<h3></h3><h3></h3><h3></h3>"
        "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
        "<img src=\"GPS_load_failed_Icon.png\" align=\"middle\">&nbsp;&nbsp;&nbsp;"
        "<b><font size=\"5\" color=\"#163881\" face=\"tahoma\">";
    page += htmlEscape(loadFailed);
    page += "</font></b><br><div style=\"padding:10px\"><font size=\"4\" color=\"#163881\" face=\"tahoma\">";
    page += htmlEscape(checkInternet);
    page += "</font></div></body></html>";
    return page;
}

std::string folderUrl(const std::filesystem::path& folder) {
    std::string url = "file://";
    // The bytes are read as unsigned: a negative char would be sign-extended and print as more
    // than two hex digits. A space becomes "%20" and a two-byte UTF-8 letter becomes two such
    // escapes.
    for (const unsigned char c : std::filesystem::absolute(folder).lexically_normal().string()) {
        if (plainInPath(c)) {
            url += static_cast<char>(c);
        } else {
            std::array<char, 4> hex{};
            std::snprintf(hex.data(), hex.size(), "%%%02X", c);
            url += hex.data();
        }
    }
    // Without the final slash, a browser would resolve relative names against the parent folder.
    if (url.back() != '/') {
        url += '/';
    }
    return url;
}

foundation::UniqueFd startProbe(std::string_view hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    // Rejects a text without a colon, with nothing before it or with nothing after it.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == hostPort.size()) {
        return {};
    }
    std::string host(hostPort.substr(0, colon));
    // Brackets only mark off an IPv6 address in host:port text; getaddrinfo expects it without
    // them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port(hostPort.substr(colon + 1));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port must be a number, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The lookup is synchronous, so a slow name server holds the caller here even though the
    // connection itself does not wait.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    // Owns the list until return, because connect still reads the address from it. Just the first
    // address found is tried.
    const std::unique_ptr<addrinfo, AddressInfoDeleter> addresses(found);
    foundation::UniqueFd socket(
        ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol));
    if (!socket.valid()) {
        return {};
    }
    // EINPROGRESS is the usual answer of a non-blocking connect, and means the outcome comes
    // later.
    if (::connect(socket.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        return {};
    }
    return socket;
}

// A descriptor becomes writable after a failed connection as well, so writability alone does not
// prove success.
bool probeConnected(const foundation::UniqueFd& probe) {
    if (!probe.valid()) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    // A connection still under way has no error yet, and no peer either.
    return ::getsockopt(probe.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
           ::getpeername(probe.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

}  // namespace monitor
