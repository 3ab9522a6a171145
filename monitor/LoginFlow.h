#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/LoginPrompt.h"
#include "seams/DebugLine.h"

namespace app {
class Authorizer;
class ISetupListener;
class StringTable;
class UserContainer;
}  // namespace app

namespace monitor {

class CommandLineInfo;
class DialogHost;
class MessageBoxes;

// What the window does after one turn of the login.
enum class LoginOutcome {
    loggedIn,  // the user is in and the rights were applied
    askAgain,  // post the login message again
    quit,      // end the program (exit 0)
};

// The edition's names the login shows: the program's (dialog and box titles) and the
// administrator's (the name selected at first when the command line names nobody).
struct LoginNames {
    std::string programName;
    std::string administratorName;
};

// The login turn of the main window (the login message), run after the window painted once.
//
// A copy started on a secondary monitor by a logged-in program is logged in first, without a
// dialog, as the user its parent handed over (CommandLineInfo::handedLogin, read by main from
// "/login-fd:") with the rights both handed over and stored; when no single user has that name
// the turn goes on as below.
//
// The command line's credentials are used once: its "/user:" with the password read from its
// "/passwd-file:". Without a password file, "/user:" only preselects that name in the dialog.
// A password file that cannot be read (missing, or open to group or others) gives a warning
// box with the reason and the dialog. Otherwise the dialog asks; Cancel asks "IDS_CONFIRM_CLOSE"
// (Yes: quit, anything else: ask again).
//
// Authorizer::login's answer: unknown name → "IDS_UNKNOWN_USER", wrong password →
// "IDS_INVALID_PASSWORD" (error boxes), then ask again. Logged in with the empty first-run
// password: with a command-line password file the file's text becomes the password at once,
// without a dialog (the debug log says so); otherwise the change-password dialog runs, and
// Cancel there logs nobody in and asks again. Once logged in, applyUserRights runs. After every
// call of Authorizer::login, whatever it answered, the window's own settings listener is told
// app::Setup::kSequence | app::Setup::kUsers (after the rights).
class LoginFlow {
public:
    struct Seams {
        LoginPrompt& prompt;
        MessageBoxes& boxes;
        DialogHost& dialogs;
    };

    // Everything must outlive the flow. texts: the current language's.
    LoginFlow(CommandLineInfo& commandLine, app::Authorizer& authorizer, app::UserContainer& users,
              const app::StringTable& texts, Seams seams, LoginNames names, DebugLine debugLog);

    // One turn. applyUserRights: the window's; windowListener: the window's settings listener.
    LoginOutcome run(const std::function<void()>& applyUserRights, app::ISetupListener& windowListener);

private:
    // The command line's name and file password, once; nothing when it names no password file
    // or the file cannot be read (a warning box then).
    std::optional<LoginAnswer> commandLineCredentials();
    std::vector<std::string> userNames() const;
    LoginOutcome attempt(const LoginAnswer& credentials, bool fromCommandLine,
                         const std::function<void()>& applyUserRights);
    // True when the logged-in user's empty password was replaced.
    bool changeFirstRunPassword(const LoginAnswer& credentials, bool fromFile);

    CommandLineInfo& _commandLine;
    app::Authorizer& _authorizer;
    app::UserContainer& _users;
    const app::StringTable& _texts;
    Seams _seams;
    LoginNames _names;
    DebugLine _debugLog;
    std::string _preselected;
};

}  // namespace monitor
