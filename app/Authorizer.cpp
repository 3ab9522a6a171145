/*
 * Matches a name and password against the cached users and keeps a private copy of the one who
 * logged in, with the rights now in force. Both logins clear the old state first, search under the
 * container's cache mutex, register as a listener and then store the copy. Later row changes
 * arrive through onDatabaseChanged, which runs under the table's SQL mutex and takes _mutex. For
 * that reason _mutex is held only for short steps and never across a call into the container.
 */
#include "app/Authorizer.h"

#include "app/UserContainer.h"

namespace app {

using foundation::MutexLock;

// Not a delegation: a delegating call would make the users container before this object joins
// the process's objects, and the container would then go first and leave this one's removal
// from its listeners to freed memory.
Authorizer::Authorizer() : _users(UserContainer::getInstance()), _cost(PasswordCost::processDefault()) {}

Authorizer::Authorizer(UserContainer& users, const PasswordCost& cost) : _users(users), _cost(cost) {}

Authorizer::~Authorizer() {
    _users.removeListener(this);
}

Authorizer& Authorizer::getInstance() {
    return foundation::getInstance<Authorizer>();
}

int Authorizer::login(std::string_view name, std::string_view password) {
    {
        MutexLock lock(_mutex);
        _user = User();
        _loggedIn = false;
        _mustChangePassword = false;
    }
    // Held to the end, so the record found points to cannot be freed by another thread before it
    // is copied.
    MutexLock cacheLock(_users._cacheMutex);
    bool nameSeen = false;
    const User* found = nullptr;
    for (const auto& [id, user] : _users._cache) {
        if (user->getName() != name) {
            continue;
        }
        nameSeen = true;
        // A wrong password does not end the search, since another user may have the same name.
        if (user->checkPassword(password)) {
            found = user.get();
            break;
        }
    }
    if (found == nullptr) {
        return nameSeen ? kWrongPassword : kUnknownName;
    }
    User loggedIn = *found;
    // Only a login has the clear password that a new hash needs. If the update answers false, the
    // login goes on with the old hash.
    if (PasswordHash::needsRehash(loggedIn.getPassword(), _cost)) {
        User rehashed = loggedIn;
        rehashed.setPassword(password, _cost);
        if (_users.update(rehashed)) {
            loggedIn = rehashed;
        }
    }
    // Must come before _mutex is taken: it takes the SQL mutex, and a notification takes the two
    // in that order.
    _users.addListener(this);
    MutexLock lock(_mutex);
    _user = loggedIn;
    _loggedIn = true;
    _mustChangePassword = password.empty();
    if (_mustChangePassword) {
        // Clears the rights in this copy only; the stored row keeps its own.
        _user.setAuthority(0);
    }
    return kLoggedIn;
}

bool Authorizer::loginHandedOver(std::string_view name, std::uint32_t rights) {
    {
        MutexLock lock(_mutex);
        _user = User();
        _loggedIn = false;
        _mustChangePassword = false;
    }
    MutexLock cacheLock(_users._cacheMutex);
    const User* found = nullptr;
    for (const auto& [id, user] : _users._cache) {
        if (user->getName() != name) {
            continue;
        }
        if (found != nullptr) {
            // Two users of one name: the name alone cannot say which one the parent holds.
            return false;
        }
        found = user.get();
    }
    if (found == nullptr) {
        return false;
    }
    _users.addListener(this);
    MutexLock lock(_mutex);
    _user = *found;
    // Row rights 0110 and handed-over rights 0011 leave 0010.
    _user.setAuthority(found->getAuthority() & rights);
    _loggedIn = true;
    return true;
}

bool Authorizer::changePassword(std::string_view newPassword) {
    if (newPassword.empty()) {
        return false;
    }
    foundation::UniqueID id = foundation::UniqueID::zero();
    {
        MutexLock lock(_mutex);
        if (!_loggedIn) {
            return false;
        }
        id = _user.getId();
    }
    MutexLock cacheLock(_users._cacheMutex);
    const User* stored = _users.find(id);
    if (stored == nullptr) {
        return false;
    }
    // Starts from the stored row, not from _user, whose authority may have been set to 0 and would
    // then be written to the table.
    User changed = *stored;
    changed.setPassword(newPassword, _cost);
    if (!_users.update(changed)) {
        return false;
    }
    MutexLock lock(_mutex);
    _user = changed;
    _mustChangePassword = false;
    return true;
}

bool Authorizer::mustChangePassword() const {
    MutexLock lock(_mutex);
    return _mustChangePassword;
}

User Authorizer::getUser() const {
    MutexLock lock(_mutex);
    return _user;
}

std::uint32_t Authorizer::getAuthority() const {
    MutexLock lock(_mutex);
    return _user.getAuthority();
}

void Authorizer::onDatabaseChanged(int change, const AbstractDatabaseRecord& record) {
    const auto* user = dynamic_cast<const User*>(&record);
    MutexLock lock(_mutex);
    if (user == nullptr || !_loggedIn || user->getId() != _user.getId()) {
        return;
    }
    if (change == kUpdated) {
        // While the empty password is unchanged, an update of the row must not bring the rights
        // back.
        const std::uint32_t authority = _mustChangePassword ? 0 : user->getAuthority();
        _user = *user;
        _user.setAuthority(authority);
    } else if (change == kRemoved) {
        _user = User();
        _loggedIn = false;
        _mustChangePassword = false;
    }
}

}  // namespace app
