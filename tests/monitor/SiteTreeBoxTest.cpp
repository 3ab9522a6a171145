// The site tree over a real sites table in a temporary folder: the fill, the table's notices
// (a new site sorted with its cameras, a camera count lowered and raised, a removal), the icons
// of a live camera mask, never more camera items than the 16 names a site holds, and the lookup
// by identifier and the sorted place as the items come and go.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include <vector>

#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "monitor/qt/SiteTreeBox.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

class SiteTreeBoxTest : public ::testing::Test {
protected:
    SiteTreeBoxTest() { EXPECT_TRUE(sites.open((folder.path() / "app.db").string())); }

    app::Site store(const std::string& name, const std::string& address, int cameras = 16) {
        auto site = std::make_unique<app::Site>();
        site->setName(name);
        site->setAddress(address);
        site->setCounts(cameras, 16, 16, 16);
        const app::Site copy = *site;
        EXPECT_TRUE(sites.add(std::move(site)));
        return copy;
    }
    std::vector<std::string> roots() const {
        std::vector<std::string> texts;
        for (int index = 0; index < tree->topLevelItemCount(); ++index) {
            texts.push_back(tree->topLevelItem(index)->text(0).toStdString());
        }
        return texts;
    }
    std::vector<std::string> cameras(const app::Site& site) {
        std::vector<std::string> texts;
        const QTreeWidgetItem* item = tree->findItem(site.getId());
        for (int index = 0; item != nullptr && index < item->childCount(); ++index) {
            texts.push_back(item->child(index)->text(0).toStdString());
        }
        return texts;
    }
    std::vector<int> icons(const app::Site& site) {
        std::vector<int> found;
        const QTreeWidgetItem* item = tree->findItem(site.getId());
        found.push_back(tree->itemImage(item));
        for (int index = 0; index < item->childCount(); ++index) {
            found.push_back(tree->itemImage(item->child(index)));
        }
        return found;
    }

    foundation::testing::TemporaryFolder folder;
    app::SiteSecrets secrets{(folder.path() / "key" / "site.key").string()};
    app::SiteContainer sites{secrets};
    std::unique_ptr<SiteTreeBox> tree = std::make_unique<SiteTreeBox>(sites);
};

TEST_F(SiteTreeBoxTest, TheFillShowsEverySiteSortedWithItsCameras) {
    store("Yard", "10.0.0.5", 2);
    store("gate", "10.0.0.1", 3);
    store("Annex", "10.0.0.9", 0);
    tree->fill();
    EXPECT_EQ(roots(), (std::vector<std::string>{"Annex (10.0.0.9)", "gate (10.0.0.1)", "Yard (10.0.0.5)"}));
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(tree->topLevelItem(1)->child(2)->text(0), QStringLiteral("CAM3"));
}

TEST_F(SiteTreeBoxTest, TheTablesNoticesAddUpdateAndRemoveItems) {
    const app::Site alpha = store("Alpha", "10.0.0.1", 1);
    tree->fill();
    app::Site middle = store("Middle", "10.0.0.7");  // insert notice
    store("Zulu", "10.0.0.8", 1);
    EXPECT_EQ(roots(),
              (std::vector<std::string>{"Alpha (10.0.0.1)", "Middle (10.0.0.7)", "Zulu (10.0.0.8)"}));
    EXPECT_EQ(cameras(middle).size(), 16u);

    middle.setCounts(4, 16, 16, 16);
    middle.setName("Mid");
    ASSERT_TRUE(sites.update(middle));
    EXPECT_EQ(cameras(middle), (std::vector<std::string>{"CAM1", "CAM2", "CAM3", "CAM4"}));
    EXPECT_EQ(tree->findItem(middle.getId())->text(0), QStringLiteral("Mid (10.0.0.7)"));
    middle.setCounts(16, 16, 16, 16);
    middle.setCameraName(15, "Gate 16");
    ASSERT_TRUE(sites.update(middle));
    const std::vector<std::string> back = cameras(middle);
    ASSERT_EQ(back.size(), 16u);
    EXPECT_EQ(back[4], "CAM5");
    EXPECT_EQ(back[15], "Gate 16");

    middle.setCounts(40, 16, 16, 16);
    ASSERT_TRUE(sites.update(middle));
    EXPECT_EQ(cameras(middle).size(), 16u);

    ASSERT_TRUE(sites.remove(middle));
    EXPECT_EQ(tree->findItem(middle.getId()), nullptr);
    EXPECT_EQ(roots(), (std::vector<std::string>{"Alpha (10.0.0.1)", "Zulu (10.0.0.8)"}));
    EXPECT_NE(tree->findItem(alpha.getId()), nullptr);
}

// The identifier's item is found without a walk; whichever way an item leaves (a fill anew, the
// table's removal, a direct delete, a clear), it is never found again.
TEST_F(SiteTreeBoxTest, AnItemIsFoundByItsIdentifierUntilItLeavesByAnyWay) {
    const app::Site alpha = store("Alpha", "10.0.0.1", 1);
    const app::Site beta = store("Beta", "10.0.0.2", 1);
    const app::Site gamma = store("Gamma", "10.0.0.3", 1);
    tree->fill();
    tree->fill();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->findItem(alpha.getId()), tree->topLevelItem(0));
    EXPECT_EQ(tree->findItem(gamma.getId()), tree->topLevelItem(2));

    ASSERT_TRUE(sites.remove(alpha));
    EXPECT_EQ(tree->findItem(alpha.getId()), nullptr);
    delete tree->findItem(beta.getId());
    EXPECT_EQ(tree->findItem(beta.getId()), nullptr);
    EXPECT_EQ(tree->findItem(gamma.getId()), tree->topLevelItem(0));
    tree->clear();
    EXPECT_EQ(tree->findItem(gamma.getId()), nullptr);
    const app::Site delta = store("Delta", "10.0.0.4", 1);
    EXPECT_EQ(tree->findItem(delta.getId()), tree->topLevelItem(0));
}

// A renamed site keeps its place, so the roots may stand out of order; a new site then goes where
// the walk over the roots as they stand puts it, before the first root greater than its text.
TEST_F(SiteTreeBoxTest, ANewSiteAfterARenameOutOfOrderGoesWhereTheWalkPutsIt) {
    app::Site alpha = store("Alpha", "10.0.0.1", 0);
    store("Middle", "10.0.0.2", 0);
    store("Zulu", "10.0.0.3", 0);
    tree->fill();
    alpha.setName("Zz");
    ASSERT_TRUE(sites.update(alpha));
    EXPECT_EQ(roots(), (std::vector<std::string>{"Zz (10.0.0.1)", "Middle (10.0.0.2)", "Zulu (10.0.0.3)"}));
    store("Nova", "10.0.0.4", 0);
    EXPECT_EQ(roots(), (std::vector<std::string>{"Nova (10.0.0.4)", "Zz (10.0.0.1)", "Middle (10.0.0.2)",
                                                 "Zulu (10.0.0.3)"}));
    tree->fill();
    EXPECT_EQ(roots(), (std::vector<std::string>{"Middle (10.0.0.2)", "Nova (10.0.0.4)", "Zulu (10.0.0.3)",
                                                 "Zz (10.0.0.1)"}));
}

TEST_F(SiteTreeBoxTest, IconsFollowTheSitesLiveCameras) {
    app::Site site = store("Gate", "10.0.0.1", 6);
    tree->fill();
    EXPECT_EQ(icons(site), (std::vector<int>{0, 4, 4, 4, 4, 4, 4}));
    site._cameraMask = foundation::BitMask32(0x5);
    tree->showConnectionState(site);
    EXPECT_EQ(icons(site), (std::vector<int>{2, 5, 4, 5, 4, 4, 4}));
    site._cameraMask = foundation::BitMask32();
    tree->showConnectionState(site);
    EXPECT_EQ(icons(site), (std::vector<int>{0, 4, 4, 4, 4, 4, 4}));
    tree->showConnectionState(app::Site());  // no item: nothing
}

TEST_F(SiteTreeBoxTest, ATreeThatWentHearsNoMoreNotices) {
    const SiteTreeBox* address = tree.get();
    EXPECT_TRUE(sites.hasListener(address));
    tree.reset();
    EXPECT_FALSE(sites.hasListener(address));
    store("After", "10.0.0.2");
    EXPECT_EQ(sites.getCount(), 1);
}

}  // namespace
}  // namespace monitor
