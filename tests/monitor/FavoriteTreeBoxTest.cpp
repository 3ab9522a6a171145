// The favorite tree over a real favorites table in a temporary folder: the fill and the
// table's notices keep the names sorted, and the active icon follows the screen.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include <vector>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "monitor/qt/FavoriteTreeBox.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

// The member order matters: the tree refers to the container, and the container's database lies in
// the folder. Destruction runs backwards, so the tree goes first and the folder last.
class FavoriteTreeBoxTest : public ::testing::Test {
protected:
    // EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    FavoriteTreeBoxTest() { EXPECT_TRUE(favorites.open((folder.path() / "app.db").string())); }

    app::Favorite store(const std::string& name) {
        auto favorite = std::make_unique<app::Favorite>();
        favorite->setName(name);
        // Copied before the move, since add takes the object over. Tests use the copy's id to
        // find, update and remove the stored favorite, so the id must already be set here.
        const app::Favorite copy = *favorite;
        EXPECT_TRUE(favorites.add(std::move(favorite)));
        return copy;
    }
    std::vector<std::string> roots() const {
        std::vector<std::string> texts;
        for (int index = 0; index < tree.topLevelItemCount(); ++index) {
            texts.push_back(tree.topLevelItem(index)->text(0).toStdString());
        }
        return texts;
    }

    foundation::testing::TemporaryFolder folder;
    app::FavoriteContainer favorites;
    FavoriteTreeBox tree{favorites};
};

TEST_F(FavoriteTreeBoxTest, TheFillAndTheNoticesKeepTheNamesSorted) {
    store("Yard");
    store("entrance");
    tree.fill();
    // Upper and lower case sort together: in plain byte order "Yard" would come before "entrance",
    // because capitals have the smaller codes.
    EXPECT_EQ(roots(), (std::vector<std::string>{"entrance", "Yard"}));
    // No second fill from here on, so the new, renamed and removed rows can only come from the
    // container's notices.
    app::Favorite lobby = store("Lobby");
    EXPECT_EQ(roots(), (std::vector<std::string>{"entrance", "Lobby", "Yard"}));
    lobby.setName("Hall");
    ASSERT_TRUE(favorites.update(lobby));
    EXPECT_EQ(tree.findItem(lobby.getId())->text(0), QStringLiteral("Hall"));
    ASSERT_TRUE(favorites.remove(lobby));
    EXPECT_EQ(roots(), (std::vector<std::string>{"entrance", "Yard"}));
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
}

TEST_F(FavoriteTreeBoxTest, TheActiveIconFollowsTheScreen) {
    const app::Favorite lobby = store("Lobby");
    tree.fill();
    QTreeWidgetItem* item = tree.findItem(lobby.getId());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tree.itemImage(item), 0);
    tree.setFavoriteActive(lobby, true);
    EXPECT_EQ(tree.itemImage(item), 1);
    tree.setFavoriteActive(lobby, false);
    EXPECT_EQ(tree.itemImage(item), 0);
    tree.setFavoriteActive(app::Favorite(), true);  // no item: nothing
}

}  // namespace
}  // namespace monitor
