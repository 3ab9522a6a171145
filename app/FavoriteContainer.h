#pragma once

#include "app/Favorite.h"
#include "app/RecordContainer.h"
#include "foundation/thread/Singleton.h"

namespace app {

// Table "favorites" of the data file (app.db): the saved screens, at most 1000, all held in
// memory.
class FavoriteContainer : public foundation::ISingleton, public RecordContainer<Favorite> {
public:
    static constexpr int kMaxCount = 1000;

    explicit FavoriteContainer(int maxCount = kMaxCount);

    static FavoriteContainer& getInstance();

protected:
    void createTable() REQUIRES(_mutex) override;
    void bindRow(foundation::Statement& statement, const Favorite& favorite) override;
};

}  // namespace app
