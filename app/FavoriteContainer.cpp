/*
 * Ties the favorites table to the Favorite record. The column list, the CREATE TABLE text, the
 * parameters in bindRow and the columns Favorite::load reads all share one order, so a change to
 * one must be made in all four.
 */
#include "app/FavoriteContainer.h"

#include <string>
#include <vector>

namespace app {

namespace {

// Gives 4 + 64 + 64 = 132 names. The names count tiles from 1, so tile index 0 is stored in
// cam1_id and cam1.
std::vector<std::string> favoriteColumns() {
    std::vector<std::string> columns = {"id", "name", "description", "layout"};
    for (int tile = 1; tile <= Favorite::kTiles; ++tile) {
        columns.push_back("cam" + std::to_string(tile) + "_id");
    }
    for (int tile = 1; tile <= Favorite::kTiles; ++tile) {
        columns.push_back("cam" + std::to_string(tile));
    }
    return columns;
}

}  // namespace

FavoriteContainer::FavoriteContainer(int maxCount)
    : RecordContainer("favorites", maxCount, favoriteColumns()) {}

FavoriteContainer& FavoriteContainer::getInstance() {
    return foundation::getInstance<FavoriteContainer>();
}

void FavoriteContainer::createTable() {
    std::string create =
        "CREATE TABLE %w (id TEXT PRIMARY KEY,name TEXT,description TEXT,layout INTEGER NOT NULL,";
    for (int tile = 1; tile <= Favorite::kTiles; ++tile) {
        create += "cam" + std::to_string(tile) + "_id TEXT,";
    }
    for (int tile = 1; tile <= Favorite::kTiles; ++tile) {
        // The last column closes the statement instead of adding a comma.
        create += "cam" + std::to_string(tile) +
                  (tile < Favorite::kTiles ? " INTEGER NOT NULL," : " INTEGER NOT NULL);");
    }
    execute(create.c_str());
    execute("CREATE UNIQUE INDEX favorites_idx ON %w(id);");
}

void FavoriteContainer::bindRow(foundation::Statement& statement, const Favorite& favorite) {
    statement.bindText(1, favorite.getId().text());
    statement.bindText(2, favorite.getName());
    statement.bindText(3, favorite.getDescription());
    statement.bindInt(4, favorite.getLayout());
    for (int i = 0; i < Favorite::kTiles; ++i) {
        // Parameters count from 1, one more than load's columns: tile 0 binds 5 and 69, tile 63
        // binds 68 and 132.
        statement.bindText(5 + i, favorite.getTileSite(i).text());
        statement.bindInt(5 + Favorite::kTiles + i, favorite.getTileCamera(i));
    }
}

}  // namespace app
