#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/UniqueFd.h"

// The map panel's page without windows: the template's placeholders, the failure page, the
// address the page's images load from, and the probe of the configured map service.
namespace monitor {

// The map the operator configured in app.ini's "TORVO2" section: the tile server's URL template
// (MapTiles, such as "https://tile.example.org/{z}/{x}/{y}.png"; empty by default, and then no
// host is contacted), the address of the script that offers the page's map operations as
// window.mapApi (MapScript; by default "map-api.js", ours, in the application folder) and the
// host:port the panel probes before it loads the page (MapProbe; by default the tile server's).
struct MapSettings {
    std::string script;
    std::string probe;
    std::string tiles;

    static MapSettings read(const std::filesystem::path& applicationFolder);
};

// Where Debian's libjs-leaflet installs Leaflet, as a file URL ending in "/".
inline constexpr std::string_view kLeafletFolderUrl = "file:///usr/share/javascript/leaflet/";

// "host:port" of a tile server's URL template (http or https, the port given or the scheme's),
// with a "{s}" subdomain as "a"; empty when the template names no such server.
std::string tileServerHostPort(std::string_view tiles);

// The page's content security policy: scripts, styles and images from local files only (ours,
// Leaflet's), and tiles from the named tile server; no other connection.
std::string mapPagePolicy(std::string_view tiles);

// Every "{{name}}" of the template whose name the table holds becomes its value; the rest of the
// text, "%" included, stays as it is. Values are not searched again.
using PagePlaceholder = std::pair<std::string_view, std::string_view>;
std::string fillPage(std::string_view page, std::span<const PagePlaceholder> values);

// The text with &, <, >, " and ' written as HTML entities.
std::string htmlEscape(std::string_view text);

// "#rrggbb" of a look-and-feel colour (ARGB; the alpha byte left out).
std::string htmlColor(std::uint32_t argb);

// The page shown while no map service is configured or reachable, with the two texts escaped.
std::string failurePage(std::string_view loadFailed, std::string_view checkInternet);

// The folder as a file URL ending in "/", so that the page's relative images load from it.
std::string folderUrl(const std::filesystem::path& folder);

// A connection to the configured probe ("host:port"), begun without waiting: the descriptor to
// watch for writing, invalid when the setting is empty or malformed or the connection failed at
// once. The host is resolved before connecting.
foundation::UniqueFd startProbe(std::string_view hostPort);

// Before the browser starts: as root, the embedded browser refuses to run without its sandbox
// switched off, so for root (uid 0) QTWEBENGINE_DISABLE_SANDBOX=1 is set for this process unless
// already set, and said in the debug log. True when it was set.
bool prepareBrowserSandbox(unsigned uid, const std::function<void(std::string_view)>& debugLine);

// Whether the probe's connection completed: no error, and a peer.
bool probeConnected(const foundation::UniqueFd& probe);

}  // namespace monitor
