// Discovery against the real Avahi: the program's library (libdns_sd.so.1, never the stand-in)
// over a private daemon, which tools/avahi-ns/run.sh starts in namespaces of its own so that no
// mDNS packet leaves the machine. A recorder announced with avahi-publish appears in the
// discovered tree, selecting it resolves it to the daemon's host with its ports and cameras,
// and the publisher's end takes the item away; the connection dialog's discovered page lists
// it, resolves it when selected and hands it over on Connect. Outside the runner the tests skip:
// a host's own daemon would browse the real network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/ConnectionItem.h"
#include "app/FavoriteContainer.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/StringTable.h"
#include "app/User.h"
#include "app/oem/Editions.h"
#include "app/ui/Lists.h"
#include "dialogs/qt/ConnectPages.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/QtDiscovery.h"
#include "seams/MainMessages.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/monitor/Scripted.h"

namespace monitor {
namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QApplication>);

// Runs the window's events until the condition holds; the time is only a hang guard.
bool pumpUntil(const std::function<bool()>& condition, int guardMs = 60000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        // Checked only after the condition has failed, so a condition that already holds succeeds
        // at once, without running any events.
        if (elapsed.hasExpired(guardMs)) {
            return false;
        }
        // The limit of 100 ms brings the loop back to the condition and the guard even when events
        // keep coming.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

// Null means that no such item is in the tree. The journey waits on this both ways, for the item
// to appear and for it to go.
QTreeWidgetItem* rootNamed(const AutoSiteTreeBox& tree, const QString& name) {
    for (int index = 0; index < tree.topLevelItemCount(); ++index) {
        if (tree.topLevelItem(index)->text(0) == name) {
            return tree.topLevelItem(index);
        }
    }
    return nullptr;
}

TEST(AvahiDiscoveryJourney, APublishedRecorderIsFoundResolvedAndLost) {
    // The runner's variable is the sign that a private daemon is there, and it is checked before
    // anything touches the library.
    if (std::getenv("TORVO_AVAHI_NAMESPACE") == nullptr) {
        GTEST_SKIP() << "runs only inside tools/avahi-ns/run.sh, beside a private daemon";
    }
    ::unsetenv(std::string(Zeroconf::kLibraryVariable).c_str());
    // The callback below writes into this string by reference, so it is declared first and
    // outlives the discovery object.
    std::string offReason;
    QtDiscovery discovery(std::make_unique<Zeroconf>(Zeroconf::libraryPath(),
                                                     [&](std::string_view line) { offReason = line; }));
    ASSERT_TRUE(discovery.start()) << "discovery stayed off: " << offReason;
    AutoSiteTreeBox tree;
    // The browser is already running, but the recorder is published only further down, so its
    // announcement cannot be missed.
    discovery.browser().addListener(tree);

    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedChannels);
    // avahi-publish keeps the service announced for as long as it runs. Its arguments are the
    // name, the type, the port and then the TXT entries, of which v=4 gives the four cameras
    // expected below.
    publisher.start(QStringLiteral("avahi-publish"),
                    {QStringLiteral("-s"), QStringLiteral("Recorder One"),
                     QString::fromLatin1(ZeroconfService::kServiceType), QStringLiteral("9000"),
                     QStringLiteral("v=4"), QStringLiteral("a=2")});
    ASSERT_TRUE(publisher.waitForStarted());
    const QString name = QStringLiteral("Recorder One");
    ASSERT_TRUE(pumpUntil([&] { return rootNamed(tree, name) != nullptr; })) << "the announcement never came";

    QTreeWidgetItem* root = rootNamed(tree, name);
    // Selecting resolves before it returns, so the service can be checked without pumping events
    // again.
    tree.setCurrentItem(root);
    const ZeroconfService& service = *AutoSiteTreeBox::serviceOf(*root);
    ASSERT_TRUE(service.resolved());
    EXPECT_EQ(service.site().getName(), "Recorder One");
    EXPECT_EQ(service.site().getAddress(), "rec1.local.");
    // Only port 9000 is announced. The playback and setup ports are derived from it as the next
    // two, 9001 and 9002.
    EXPECT_EQ(service.site().getLivePort(), 9000);
    EXPECT_EQ(service.site().getPlaybackPort(), 9001);
    EXPECT_EQ(service.site().getSetupPort(), 9002);
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(3)->text(0), QStringLiteral("CAM4"));

    // Ending the process withdraws the announcement. The item and its service go with it, so
    // neither root nor service may be used after the wait below.
    publisher.terminate();
    ASSERT_TRUE(publisher.waitForFinished());
    EXPECT_TRUE(pumpUntil([&] { return rootNamed(tree, name) == nullptr; })) << "the withdrawal never came";
    // The tree was created after the discovery object and is destroyed before it, so it has to be
    // taken off the browser's list here.
    discovery.browser().removeListener(tree);
}

// The main window's side of the discovered page's hand-over.
class AutoSiteWindow final : public platform::IUiMessageHandler {
public:
    // The cast relies on wParam pointing at a discovered-site item, which holds for the one
    // message this test expects. The site is copied, so the checks do not depend on that item
    // outliving the call.
    void handleMessage(platform::UiMessage& message) override {
        ids.push_back(message.id);
        sites.push_back(reinterpret_cast<const app::ConnectionAutoSiteItem*>(message.wParam)->_site);
    }
    // Filled together with the sites, so the same index in both belongs to one message.
    std::vector<std::uint32_t> ids;
    std::vector<app::Site> sites;
};

TEST(AvahiConnectionDialogJourney, APublishedRecorderIsListedResolvedHandedOverAndLost) {
    if (std::getenv("TORVO_AVAHI_NAMESPACE") == nullptr) {
        GTEST_SKIP() << "runs only inside tools/avahi-ns/run.sh, beside a private daemon";
    }
    ::unsetenv(std::string(Zeroconf::kLibraryVariable).c_str());
    std::string offReason;
    QtDiscovery discovery(std::make_unique<Zeroconf>(Zeroconf::libraryPath(),
                                                     [&](std::string_view line) { offReason = line; }));
    ASSERT_TRUE(discovery.start()) << "discovery stayed off: " << offReason;
    app::SiteSecrets secrets;
    app::SiteContainer sites(secrets);
    app::FavoriteContainer favorites;
    app::StringTable texts;
    const app::OemBLANK11 oem(app::Program::Monitoring);
    testing::ScriptedMessageBoxes boxes;
    testing::ScriptedFileChooser files;
    AutoSiteWindow window;
    // The services are matched by position, so their order must follow the struct's members. The
    // objects named here are declared before the dialog and so outlive it.
    dialogs::ConnectionDialog dialog(0, dialogs::ConnectionServices{sites,
                                                                    favorites,
                                                                    texts,
                                                                    oem,
                                                                    boxes,
                                                                    files,
                                                                    window,
                                                                    &discovery.browser(),
                                                                    {},
                                                                    [] { return app::User::kAllRights; },
                                                                    {},
                                                                    {}});
    dialog.show();
    dialog.tabs()->setCurrentIndex(2);
    // The cast is unchecked, so the key and the page class have to belong together.
    auto& page = static_cast<dialogs::ConnectAutoSitePage&>(*dialog.page(dialogs::ConnectPageKey::autoSite));
    app::SortableListCtrl& list = *page.list();

    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedChannels);
    publisher.start(QStringLiteral("avahi-publish"),
                    {QStringLiteral("-s"), QStringLiteral("Recorder One"),
                     QString::fromLatin1(ZeroconfService::kServiceType), QStringLiteral("9000"),
                     QStringLiteral("v=4"), QStringLiteral("a=2")});
    ASSERT_TRUE(publisher.waitForStarted());
    // Exactly one row can be expected because the private daemon knows no recorder but the one
    // published here.
    ASSERT_TRUE(pumpUntil([&] { return list.itemCount() == 1; })) << "the announcement never came";
    EXPECT_EQ(list.itemText(0, 0), QStringLiteral("Recorder One"));

    // As in the tree, selecting the row resolves the recorder before the call returns, and Connect
    // is clicked only once that is confirmed.
    list.topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(page.serviceOf(0)->resolved());
    dialog.connectButton()->click();
    // Connect must send one message and no more, and it arrives within the click. ASSERT is needed
    // because the first site is read next.
    ASSERT_EQ(window.ids, std::vector<std::uint32_t>{messageId(MainMessage::connectDiscoveredSite)});
    const app::Site& handed = window.sites[0];
    EXPECT_EQ(handed.getName(), "Recorder One");
    EXPECT_EQ(handed.getLivePort(), 9000);
    EXPECT_EQ(handed.getPlaybackPort(), 9001);
    EXPECT_EQ(handed.getSetupPort(), 9002);
    EXPECT_EQ(handed.getCameraCount(), 4);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    publisher.terminate();
    ASSERT_TRUE(publisher.waitForFinished());
    // The dialog was accepted but still exists, and its list still follows the browser, so the
    // withdrawal must empty it.
    EXPECT_TRUE(pumpUntil([&] { return list.itemCount() == 0; })) << "the withdrawal never came";
}

}  // namespace
}  // namespace monitor
