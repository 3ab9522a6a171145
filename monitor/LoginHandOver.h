#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/UniqueFd.h"

// How a logged-in monitoring program hands its login to the copy it starts on a secondary
// monitor, so that the operator logs in once: over one end of a socket pair that only the two
// processes hold, passed to the copy by posix_spawn and named by "/login-fd:N". The parent
// sends the user's name and the session's rights once and closes its end. No password and no
// hash crosses it, and nothing travels on the command line, in a file or in the environment.
// The copy takes a login only from a local packet socket whose peer is its parent process
// (SO_PEERCRED) and of its own user; anything else is refused with the reason, and the copy
// asks in its login dialog.
namespace monitor {

// The switch that names the copy's end.
inline constexpr std::string_view kLoginFdSwitch = "/login-fd:";
// How long the copy waits for the login: the parent queues it before the copy starts, so this
// bounds only a descriptor that never brings one.
inline constexpr int kHandedLoginWaitMs = 5000;

struct HandedLogin {
    std::string userName;
    std::uint32_t rights = 0;
};

// The parent's side. Made on the UI thread just before the copy is started, and gone after.
class LoginHandOver {
public:
    // The longest user name that is handed over.
    static constexpr std::size_t kLongestName = 255;

    // Makes the socket pair (both ends close-on-exec: only the copy's start passes one on).
    // Throws foundation::SystemException when it cannot.
    LoginHandOver();

    // The descriptor the copy inherits under its own number, and the switch naming it.
    int childDescriptor() const { return _childEnd.get(); }
    std::string switchText() const;

    // Queues the login for the copy (it is read whenever the copy gets to it) and closes this
    // side's end, so the copy sees the end of the stream after the one message. A name longer
    // than kLongestName or empty throws foundation::Exception, with nothing sent.
    void send(const HandedLogin& login);

    // Closes the copy's end in this process, once the copy has started (or failed to).
    void releaseChildEnd() { _childEnd.reset(); }

private:
    foundation::UniqueFd _parentEnd;
    foundation::UniqueFd _childEnd;
};

// The copy's side: the login handed over on the descriptor "/login-fd:" named (descriptorText,
// its value), taken only when it is a local packet socket of this user whose peer is the
// process expectedParent (the copy's getppid()). Waits at most waitMs for the message. The
// descriptor is closed once it was seen to be a socket. Nothing, with refusal set to the
// reason, when any rule fails.
std::optional<HandedLogin> receiveHandedLogin(std::string_view descriptorText, pid_t expectedParent,
                                              int waitMs, std::string& refusal);

// A process descriptor of the parent (pidfd), which becomes readable when the parent ends: the
// copy watches it and ends in order then, so it lives no longer than the program that started
// it, logged in as it was. Invalid when the parent has already gone.
foundation::UniqueFd watchParent(pid_t parent);

}  // namespace monitor
