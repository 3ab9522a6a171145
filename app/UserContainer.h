#pragma once

#include <string_view>

#include "app/PasswordHash.h"
#include "app/RecordContainer.h"
#include "app/User.h"
#include "foundation/thread/Singleton.h"

namespace app {

// Table "users" of the users file (app.db): the monitoring program's own users, at most 100,
// all held in memory.
//
// Opening hashes, in one transaction, every row whose password is not yet an Argon2id hash
// (the clear values of an older file), at the container's cost. A row is rewritten only while
// it still holds the value read, so two programs opening together do it once.
class UserContainer : public foundation::ISingleton, public RecordContainer<User> {
public:
    static constexpr int kMaxCount = 100;

    UserContainer() : UserContainer(PasswordCost::processDefault()) {}
    explicit UserContainer(const PasswordCost& cost, int maxCount = kMaxCount);

    static UserContainer& getInstance();

    // On an empty table, adds the default administrator: name as name and description, every
    // right, an empty password (which must be changed at the first login). False when the
    // table holds users or the add failed.
    bool addDefaultAdministrator(std::string_view name);

    const PasswordCost& getCost() const { return _cost; }

protected:
    void createTable() REQUIRES(_mutex) override;
    void bindRow(foundation::Statement& statement, const User& user) override;
    void migrate() override;

private:
    const PasswordCost _cost;
};

}  // namespace app
