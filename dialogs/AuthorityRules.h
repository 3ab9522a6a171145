#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {
class StringTable;
class User;
}  // namespace app

namespace dialogs {

// The rules of the user page and of the user and password dialogs, without a window.

// The nine right boxes of the user dialog as a state: which are checked, which enabled, and
// "All". PTZ, alarm and voice follow Remote Live, backup Remote Playback and upgrade Remote
// Setup: such a box is enabled exactly while its head is checked, and cleared while it is not.
// "All" is checked exactly while all nine are.
class RightsChoice {
public:
    static constexpr int kCount = 9;
    // The boxes' bits, in the boxes' and the rights text's order.
    static constexpr std::array<std::uint32_t, kCount> kBits = {
        0x1, 0x100, 0x200, 0x400, 0x800, 0x10000, 0x20000, 0x1000000, 0x2000000,
    };

    // The boxes of authority's right bits (other bits are ignored), then the dependencies.
    explicit RightsChoice(std::uint32_t authority);

    // A click on box index that left it checked or not.
    void setRight(int index, bool checked);
    // A click on "All": every box takes its state, then the dependencies.
    void setAll(bool checked);

    bool checked(int index) const { return _checked.at(static_cast<std::size_t>(index)); }
    bool enabled(int index) const { return _enabled.at(static_cast<std::size_t>(index)); }
    bool all() const { return _all; }
    // The checked boxes' bits, the nine and nothing else.
    std::uint32_t authority() const;

private:
    void applyDependencies();

    std::array<bool, kCount> _checked{};
    std::array<bool, kCount> _enabled{};
    bool _all = false;
};

// The user page's buttons for its selection: Add below maxUsers users, Edit with a row, Remove
// with a row that is not the administrator.
struct UserPageButtons {
    bool add = false;
    bool edit = false;
    bool remove = false;
    bool operator==(const UserPageButtons&) const = default;
};
UserPageButtons userPageButtonsFor(bool hasRow, bool rowIsAdministrator, int userCount, int maxUsers);

// The user page's description of authority: the heading " [<IDS_AUTHORITY>]", then "  + <right>"
// for each right held in the boxes' order, or the single line "    <IDS_NONE>"; lines end in
// "\n".
std::string rightsText(std::uint32_t authority, const app::StringTable& texts);

// Why the password dialog's OK is refused, if it is.
enum class PasswordRefusal { none, currentIncorrect, newMismatch, newEmpty };

// Whether typed is the user's current password. A stored password is a hash and is checked as
// one; a user that holds none yet (a new user) has the empty password.
bool currentPasswordMatches(const app::User& user, std::string_view typed);

// The checks of the password dialog's OK, in order: the current password, then the new one and
// its confirmation equal. The first-run form asks no current password and refuses an empty new
// one before it compares; otherwise an empty new password is allowed.
PasswordRefusal checkPasswordChange(const app::User& user, std::string_view current,
                                    std::string_view newPassword, std::string_view confirm, bool firstRun);

// The language key of a refusal's warning; empty for none.
std::string_view refusalKey(PasswordRefusal refusal);

}  // namespace dialogs
