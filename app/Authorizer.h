#pragma once

#include <cstdint>
#include <string_view>

#include "app/IDatabaseListener.h"
#include "app/PasswordHash.h"
#include "app/User.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace app {

class UserContainer;

// The logged-in user of the monitoring program, whose authority bits guard its actions.
//
// Before a login, and from the start of every login, it holds a default user with no right,
// so a failed login holds none. A user whose password is empty logs in, but holds no right
// until changePassword has set a new password.
//
// From its first successful login it listens to the users table: a change of the logged-in
// user's row reaches it at once (new rights, name or hash), and the row's removal drops it to
// the default user. The users container must outlive it (the process's one is made inside
// the process's Authorizer, so it is deleted after it).
class Authorizer : public foundation::ISingleton, public IDatabaseListener {
public:
    static constexpr int kLoggedIn = 0;
    static constexpr int kUnknownName = -1;
    static constexpr int kWrongPassword = -2;

    // The process's UserContainer, interactive cost.
    Authorizer();
    Authorizer(UserContainer& users, const PasswordCost& cost);
    ~Authorizer() override;

    static Authorizer& getInstance();

    // Walks the users in identifier order; the first whose name equals name byte for byte and
    // whose password verifies is logged in. Answers kLoggedIn, kUnknownName or kWrongPassword.
    // A hash made at another cost is made again at this one.
    int login(std::string_view name, std::string_view password);
    // The login a logged-in program handed to the copy it started (no password crosses): the
    // one user of that name, holding the rights both its row and the handed-over rights grant.
    // False, with nobody logged in, when no user or more than one has that name.
    bool loginHandedOver(std::string_view name, std::uint32_t rights);
    // Stores a new password for the logged-in user and grants the user's rights. False for an
    // empty password, with nobody logged in, or when the store failed.
    bool changePassword(std::string_view newPassword);
    // Whether the logged-in user logged in with an empty password not yet changed.
    bool mustChangePassword() const;

    // A copy of the logged-in user (the hash, never a clear password).
    User getUser() const;
    std::uint32_t getAuthority() const;

    void onDatabaseChanged(int change, const AbstractDatabaseRecord& record) override;

private:
    UserContainer& _users;
    const PasswordCost _cost;
    mutable foundation::Mutex _mutex;
    User _user GUARDED_BY(_mutex);
    bool _loggedIn GUARDED_BY(_mutex) = false;
    bool _mustChangePassword GUARDED_BY(_mutex) = false;
};

}  // namespace app
