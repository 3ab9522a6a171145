/*
 * Runs one login turn, trying the sources of a login in order: the one handed over by a parent
 * program, the command line's, then the dialog. The first two are forgotten as they are read, so a
 * repeated turn falls through to the dialog; only the preselected name carries over. Credentials
 * from the command line or the dialog go through attempt, which covers the first-run password
 * change and applies the rights. The settings listener is told last, after the rights have been
 * applied or the attempt has failed.
 */
#include "monitor/LoginFlow.h"

#include <optional>
#include <vector>

#include "app/Authorizer.h"
#include "app/PasswordFile.h"
#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/UserContainer.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/DialogHost.h"
#include "monitor/LoginPrompt.h"
#include "seams/MessageBoxes.h"

namespace monitor {
namespace {

constexpr int kLoginGroups = app::Setup::kSequence | app::Setup::kUsers;

}  // namespace

// The names parameter has been moved from by the time _preselected is set, so it copies from
// _names, which is initialised earlier because it is declared earlier.
LoginFlow::LoginFlow(CommandLineInfo& commandLine, app::Authorizer& authorizer, app::UserContainer& users,
                     const app::StringTable& texts, Seams seams, LoginNames names, DebugLine debugLog)
    : _commandLine(commandLine),
      _authorizer(authorizer),
      _users(users),
      _texts(texts),
      _seams(seams),
      _names(std::move(names)),
      _debugLog(std::move(debugLog)),
      _preselected(_names.administratorName) {}

LoginOutcome LoginFlow::run(const std::function<void()>& applyUserRights,
                            app::ISetupListener& windowListener) {
    // The handed login is copied before forgetHandedLogin clears it, as the name is still needed
    // below.
    if (_commandLine.handedLogin()) {
        // Tried once: a later turn asks.
        const HandedLogin handed = *_commandLine.handedLogin();
        _commandLine.forgetHandedLogin();
        const bool taken = _authorizer.loginHandedOver(handed.userName, handed.rights);
        if (_debugLog) {
            _debugLog(taken
                          ? "logged in as " + handed.userName +
                                ", handed over by the program that started this copy"
                          : "the login handed over for " + handed.userName + " names no single user; asking");
        }
        if (taken) {
            // The command line may name a user as well; dropping those credentials keeps a later
            // turn from using them.
            _commandLine.forgetCredentials();
            applyUserRights();
            windowListener.onSetupChanged(kLoginGroups);
            return LoginOutcome::loggedIn;
        }
    }
    std::optional<LoginAnswer> credentials = commandLineCredentials();
    const bool fromCommandLine = credentials.has_value();
    if (!fromCommandLine) {
        credentials = _seams.prompt.ask(LoginRequest{_names.programName, userNames(), true, _preselected});
        if (!credentials) {
            // Cancel returns before any call of Authorizer::login, so the listener is not told in
            // this case.
            const MessageAnswer answer =
                _seams.boxes.show(MessageIcon::question, _texts.getString("IDS_CONFIRM_CLOSE"),
                                  _names.programName, MessageButtons::yesNo);
            return answer == MessageAnswer::yes ? LoginOutcome::quit : LoginOutcome::askAgain;
        }
    }
    const LoginOutcome outcome = attempt(*credentials, fromCommandLine, applyUserRights);
    windowListener.onSetupChanged(kLoginGroups);
    return outcome;
}

std::optional<LoginAnswer> LoginFlow::commandLineCredentials() {
    if (_commandLine.user().empty()) {
        return std::nullopt;
    }
    // Used once: a later turn asks with the name preselected.
    const std::string name = _commandLine.user();
    // Both values are copied before forgetCredentials drops them. The name becomes the preselected
    // one even when no password can be read, so the dialog opening in this same turn already shows
    // it.
    const std::string passwordFile = _commandLine.passwordFile();
    _commandLine.forgetCredentials();
    _preselected = name;
    if (passwordFile.empty()) {
        return std::nullopt;
    }
    try {
        return LoginAnswer{name, app::readPasswordFile(passwordFile)};
    } catch (const app::PasswordFileException& failure) {
        _seams.boxes.show(MessageIcon::warning, failure.getMessage(), _names.programName, MessageButtons::ok);
        return std::nullopt;
    }
}

std::vector<std::string> LoginFlow::userNames() const {
    std::vector<std::string> names;
    // The lock covers only the copying of the names and is released on return, before the dialog
    // opens and waits for the user.
    foundation::MutexLock lock(_users._cacheMutex);
    names.reserve(_users._cache.size());
    for (const auto& [id, user] : _users._cache) {
        names.push_back(user->getName());
    }
    return names;
}

LoginOutcome LoginFlow::attempt(const LoginAnswer& credentials, bool fromCommandLine,
                                const std::function<void()>& applyUserRights) {
    int result = _authorizer.login(credentials.name, credentials.password);
    bool firstRunFromFile = false;
    // An empty file password is excluded because the retry below would only repeat the same login.
    if (result == app::Authorizer::kWrongPassword && fromCommandLine && !credentials.password.empty()) {
        // The first run of a user whose password is still empty: the file's text becomes it.
        if (_authorizer.login(credentials.name, "") == app::Authorizer::kLoggedIn &&
            _authorizer.mustChangePassword()) {
            result = app::Authorizer::kLoggedIn;
            firstRunFromFile = true;
        } else {
            // The second try must not leave anyone logged in.
            result = _authorizer.login(credentials.name, credentials.password);
        }
    }
    if (result == app::Authorizer::kUnknownName || result == app::Authorizer::kWrongPassword) {
        const char* key =
            result == app::Authorizer::kUnknownName ? "IDS_UNKNOWN_USER" : "IDS_INVALID_PASSWORD";
        _seams.boxes.show(MessageIcon::error, _texts.getString(key), _names.programName, MessageButtons::ok);
        return LoginOutcome::askAgain;
    }
    // Rights are applied only after the password change, so cancelling it starts a new turn
    // without them.
    if (_authorizer.mustChangePassword() && !changeFirstRunPassword(credentials, firstRunFromFile)) {
        return LoginOutcome::askAgain;
    }
    applyUserRights();
    return LoginOutcome::loggedIn;
}

bool LoginFlow::changeFirstRunPassword(const LoginAnswer& credentials, bool fromFile) {
    if (fromFile) {
        // When storing the file's password fails, control goes on to the dialog below instead of
        // giving up the login.
        if (_authorizer.changePassword(credentials.password)) {
            if (_debugLog) {
                _debugLog("first-run password of " + credentials.name + " set from /passwd-file:");
            }
            return true;
        }
        if (_debugLog) {
            _debugLog("first-run password of " + credentials.name + " could not be stored; asking for it");
        }
    }
    // The dialog's own result does not suffice; the authorizer must also no longer demand a
    // change.
    return _seams.dialogs.runChangePasswordDialog() && !_authorizer.mustChangePassword();
}

}  // namespace monitor
