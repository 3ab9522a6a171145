// Discovery against the real Avahi: the program's library (libdns_sd.so.1, never the stand-in)
// over a private daemon, which tools/avahi-ns/run.sh starts in namespaces of its own so that no
// mDNS packet leaves the machine. A recorder announced with avahi-publish appears in the
// discovered tree, selecting it resolves it to the daemon's host with its ports and cameras,
// and the publisher's end takes the item away. Outside the runner the test skips: a host's own
// daemon would browse the real network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/Site.h"
#include "monitor/Zeroconf.h"
#include "monitor/ZeroconfService.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/QtDiscovery.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace monitor {
namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

// Runs the window's events until the condition holds; the time is only a hang guard.
bool pumpUntil(const std::function<bool()>& condition, int guardMs = 60000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(guardMs)) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

QTreeWidgetItem* rootNamed(const AutoSiteTreeBox& tree, const QString& name) {
    for (int index = 0; index < tree.topLevelItemCount(); ++index) {
        if (tree.topLevelItem(index)->text(0) == name) {
            return tree.topLevelItem(index);
        }
    }
    return nullptr;
}

TEST(AvahiDiscoveryJourney, APublishedRecorderIsFoundResolvedAndLost) {
    if (std::getenv("TORVO_AVAHI_NAMESPACE") == nullptr) {
        GTEST_SKIP() << "runs only inside tools/avahi-ns/run.sh, beside a private daemon";
    }
    ::unsetenv(std::string(Zeroconf::kLibraryVariable).c_str());
    std::string offReason;
    QtDiscovery discovery(std::make_unique<Zeroconf>(Zeroconf::libraryPath(),
                                                     [&](std::string_view line) { offReason = line; }));
    ASSERT_TRUE(discovery.start()) << "discovery stayed off: " << offReason;
    AutoSiteTreeBox tree;
    discovery.browser().addListener(tree);

    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedChannels);
    publisher.start(QStringLiteral("avahi-publish"),
                    {QStringLiteral("-s"), QStringLiteral("Recorder One"),
                     QString::fromLatin1(ZeroconfService::kServiceType), QStringLiteral("9000"),
                     QStringLiteral("v=4"), QStringLiteral("a=2")});
    ASSERT_TRUE(publisher.waitForStarted());
    const QString name = QStringLiteral("Recorder One");
    ASSERT_TRUE(pumpUntil([&] { return rootNamed(tree, name) != nullptr; })) << "the announcement never came";

    QTreeWidgetItem* root = rootNamed(tree, name);
    tree.setCurrentItem(root);
    const ZeroconfService& service = *AutoSiteTreeBox::serviceOf(*root);
    ASSERT_TRUE(service.resolved());
    EXPECT_EQ(service.site().getName(), "Recorder One");
    EXPECT_EQ(service.site().getAddress(), "rec1.local.");
    EXPECT_EQ(service.site().getLivePort(), 9000);
    EXPECT_EQ(service.site().getPlaybackPort(), 9001);
    EXPECT_EQ(service.site().getSetupPort(), 9002);
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(3)->text(0), QStringLiteral("CAM4"));

    publisher.terminate();
    ASSERT_TRUE(publisher.waitForFinished());
    EXPECT_TRUE(pumpUntil([&] { return rootNamed(tree, name) == nullptr; })) << "the withdrawal never came";
    discovery.browser().removeListener(tree);
}

}  // namespace
}  // namespace monitor
