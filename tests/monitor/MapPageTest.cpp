// The map page's pieces without a browser: the template's placeholders, the failure page's
// escaped texts, the page's colour and base address, and the probe against real loopback
// sockets, open and closed.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>

#include "monitor/MapPage.h"

namespace monitor {
namespace {

TEST(MapPage, FillsKnownPlaceholdersAndLeavesTheRest) {
    const std::array<PagePlaceholder, 2> values{{{"background", "#102030"}, {"script", "{{background}}"}}};
    EXPECT_EQ(fillPage("a{{background}}b{{script}}c{{other}}100%{{", values),
              "a#102030b{{background}}c{{other}}100%{{");
}

TEST(MapPage, TheFailurePageEscapesItsTexts) {
    const std::string page = failurePage("<b>fail & \"x\"</b>", "it's");
    EXPECT_NE(page.find("&lt;b&gt;fail &amp; &quot;x&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("it&#39;s"), std::string::npos);
    EXPECT_NE(page.find("<title>Load Failed</title>"), std::string::npos);
    EXPECT_NE(page.find("GPS_load_failed_Icon.png"), std::string::npos);
}

TEST(MapPage, ColourAndFolderAddress) {
    EXPECT_EQ(htmlColor(0xFF0A0B0C), "#0a0b0c");
    EXPECT_EQ(folderUrl("/tmp/a b/app"), "file:///tmp/a%20b/app/");
    EXPECT_EQ(folderUrl("/tmp/app/"), "file:///tmp/app/");
}

class Listener {
public:
    Listener() {
        sockaddr_in address{};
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
    foundation::UniqueFd _fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int _port = 0;
};

bool connectedAfterWait(const foundation::UniqueFd& probe) {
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
    EXPECT_TRUE(!refused.valid() || !connectedAfterWait(refused));
}

TEST(MapProbe, AnEmptyOrMalformedSettingProbesNothing) {
    for (const char* setting : {"", "127.0.0.1", ":80", "127.0.0.1:", "127.0.0.1:port"}) {
        EXPECT_FALSE(startProbe(setting).valid()) << setting;
    }
}

}  // namespace
}  // namespace monitor
