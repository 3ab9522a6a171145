// The map page's pieces without a browser: the template's placeholders, the failure page's
// escaped texts, the page's colour and base address, and the probe against real loopback
// sockets, open and closed.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <fstream>
#include <string_view>
#include <vector>

#include "monitor/MapPage.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

TEST(MapPage, FillsKnownPlaceholdersAndLeavesTheRest) {
    // The script's value is itself placeholder text and comes out as it stands: filled values are
    // not scanned again. An unknown name and an opening "{{" that never closes are kept too.
    const std::array<PagePlaceholder, 2> values{{{"background", "#102030"}, {"script", "{{background}}"}}};
    EXPECT_EQ(fillPage("a{{background}}b{{script}}c{{other}}100%{{", values),
              "a#102030b{{background}}c{{other}}100%{{");
}

TEST(MapPage, TheFailurePageEscapesItsTexts) {
    // Both arguments go through the escaping, so markup in either shows as plain text.
    const std::string page = failurePage("<b>fail & \"x\"</b>", "it's");
    EXPECT_NE(page.find("&lt;b&gt;fail &amp; &quot;x&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("it&#39;s"), std::string::npos);
    EXPECT_NE(page.find("<title>Load Failed</title>"), std::string::npos);
    EXPECT_NE(page.find("GPS_load_failed_Icon.png"), std::string::npos);
}

TEST(MapPage, ColourAndFolderAddress) {
    // The top byte, alpha, is dropped, and each colour byte keeps its leading zero: 0x0A gives
    // "0a".
    EXPECT_EQ(htmlColor(0xFF0A0B0C), "#0a0b0c");
    // The address ends in exactly one slash, whether or not the path had one, so a file name can
    // be appended directly.
    EXPECT_EQ(folderUrl("/tmp/a b/app"), "file:///tmp/a%20b/app/");
    EXPECT_EQ(folderUrl("/tmp/app/"), "file:///tmp/app/");
}

// A loopback port held for the object's lifetime. Binding and listening are separate steps, so a
// test can own a port that still refuses connections.
class Listener {
public:
    Listener() {
        sockaddr_in address{};
        // The port stays zero, which makes the kernel pick a free one; getsockname then reads back
        // which.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(_fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    void listen() { ::listen(_fd.get(), 1); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(_port); }

private:
    // Initialised before the constructor's body runs, which binds it.
    foundation::UniqueFd _fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int _port = 0;
};

bool connectedAfterWait(const foundation::UniqueFd& probe) {
    // poll also returns 1 when the connection failed, since error events are reported unasked. The
    // wait only tells that the attempt has ended; probeConnected tells how.
    pollfd watched{probe.get(), POLLOUT, 0};
    EXPECT_EQ(::poll(&watched, 1, 10000), 1) << "hang guard";
    return probeConnected(probe);
}

TEST(MapProbe, ConnectsToAnOpenListenerOnly) {
    Listener open;
    open.listen();
    const foundation::UniqueFd good = startProbe(open.hostPort());
    ASSERT_TRUE(good.valid());
    EXPECT_TRUE(connectedAfterWait(good));

    Listener closed;  // bound, never listening: the connection is refused
    const foundation::UniqueFd refused = startProbe(closed.hostPort());
    // The refusal may show at once, as an invalid descriptor, or only after the wait. The order of
    // the test keeps an invalid descriptor out of poll.
    EXPECT_TRUE(!refused.valid() || !connectedAfterWait(refused));
}

TEST(MapProbe, AnEmptyOrMalformedSettingProbesNothing) {
    // In turn: nothing, no port part, no host, an empty port, a port that is no number.
    for (const char* setting : {"", "127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:port"}) {
        EXPECT_FALSE(startProbe(setting).valid()) << setting;
    }
}

TEST(TileServer, TheProbeAndThePolicyNameTheTemplatesServerOnly) {
    struct Template {
        const char* tiles;
        const char* hostPort;
        const char* imageSource;  // what the policy's img-src adds to local files
    };
    // Without a port the scheme decides: 443 for https, 80 for http. {s} becomes "a" for the probe
    // but "*" in the policy. From the empty template on, each is rejected whole, leaving local
    // files only; a space in the host, for one, would start a further policy source.
    const std::vector<Template> cases{
        {"https://tile.example.org/{z}/{x}/{y}.png", "tile.example.org:443", " https://tile.example.org;"},
        {"http://127.0.0.1:8123/{z}/{x}/{y}.png", "127.0.0.1:8123", " http://127.0.0.1:8123;"},
        {"http://tiles.example.org", "tiles.example.org:80", " http://tiles.example.org;"},
        {"https://{s}.tile.example.org/{z}/{x}/{y}.png", "a.tile.example.org:443",
         " https://*.tile.example.org;"},
        {"http://[::1]:8080/{z}/{x}/{y}.png", "[::1]:8080", " http://[::1]:8080;"},
        {"", "", ";"},
        {"ftp://tile.example.org/{z}/{x}/{y}.png", "", ";"},
        {"tile.example.org/{z}/{x}/{y}.png", "", ";"},
        {"http://tile.example.org:/{z}.png", "", ";"},
        {"http://tile.example.org:80x/{z}.png", "", ";"},
        {"http://tile.example.org 'unsafe-eval'/{z}.png", "", ";"},
    };
    for (const Template& c : cases) {
        SCOPED_TRACE(c.tiles);
        EXPECT_EQ(tileServerHostPort(c.tiles), c.hostPort);
        const std::string policy = mapPagePolicy(c.tiles);
        // The expected text runs to the semicolon, so a rejected template must give "img-src file:
        // data:;" with nothing between.
        EXPECT_NE(policy.find(std::string("img-src file: data:") + c.imageSource), std::string::npos)
            << policy;
        EXPECT_NE(policy.find("default-src 'none';"), std::string::npos);
        EXPECT_NE(policy.find("connect-src 'none';"), std::string::npos);
        // Counts addresses by their "://", which the bare "file:" and "data:" lack: one for an
        // accepted template, none for a rejected one.
        const auto servers = [](std::string_view text) {
            std::size_t count = 0;
            for (std::size_t at = text.find("://"); at != std::string_view::npos;
                 at = text.find("://", at + 1)) {
                ++count;
            }
            return count;
        };
        EXPECT_EQ(servers(policy), servers(c.imageSource)) << "no other server: " << policy;
    }
}

TEST(TileServer, MapProbeDefaultsToTheTileServer) {
    foundation::testing::TemporaryFolder folder("torvo-mapini");
    const auto write = [&](const std::string& text) {
        // The temporary stream replaces the old contents and closes at the end of this statement,
        // so the read below sees the whole new file.
        std::ofstream(folder.path() / "app.ini") << text;
        return MapSettings::read(folder.path());
    };
    const MapSettings unset = write("[TORVO2]\n");
    EXPECT_EQ(unset.tiles, "");
    EXPECT_EQ(unset.probe, "") << "nothing to contact";
    EXPECT_EQ(unset.script, "map-api.js");
    const MapSettings named = write("[TORVO2]\nMapTiles=http://127.0.0.1:8123/{z}/{x}/{y}.png\n");
    EXPECT_EQ(named.probe, "127.0.0.1:8123");
    // A probe named outright wins over the one derived from the tiles: port 9, not 8123.
    const MapSettings probed =
        write("[TORVO2]\nMapTiles=http://127.0.0.1:8123/{z}/{x}/{y}.png\nMapProbe=127.0.0.1:9\n");
    EXPECT_EQ(probed.probe, "127.0.0.1:9");
}

}  // namespace
}  // namespace monitor
