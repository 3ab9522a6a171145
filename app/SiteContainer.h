#pragma once

#include "app/RecordContainer.h"
#include "app/Site.h"
#include "foundation/thread/Singleton.h"

namespace app {

class SiteSecrets;

// Table "sites" of the data file (app.db): the recorders the operator entered, at most 1000,
// all held in memory. Both programs open it with these classes.
//
// Passwords are sealed by SiteSecrets on every write and opened on load; the cache holds them
// clear. A stored value that cannot be opened (the key missing, of the wrong size, or another
// key; a damaged value) loads as an empty password with a trace: the user enters it again.
// Opening seals, in one transaction, the rows an older file holds in clear; both programs may
// do it at once, since a row is rewritten only while it still holds the clear value read.
class SiteContainer : public foundation::ISingleton, public RecordContainer<Site> {
public:
    static constexpr int kMaxCount = 1000;

    // The process's SiteSecrets, cap 1000.
    SiteContainer();
    explicit SiteContainer(SiteSecrets& secrets, int maxCount = kMaxCount);

    static SiteContainer& getInstance();

protected:
    void createTable() REQUIRES(_mutex) override;
    void bindRow(foundation::Statement& statement, const Site& site) override;
    void afterLoad(Site& site) override;
    void migrate() override;

private:
    SiteSecrets& _secrets;
};

}  // namespace app
