/*
 * Answers what the user page and the user and password dialogs may show or accept, from plain
 * values. RightsChoice holds the nine boxes, and its constructor and both setters end in
 * applyDependencies(), so the enabled flags and "All" fit the checked boxes whenever they are
 * read. The password checks yield one PasswordRefusal, which refusalKey() turns into the key of
 * its warning.
 */
#include "dialogs/AuthorityRules.h"

#include <algorithm>
#include <vector>

#include "app/StringTable.h"
#include "app/User.h"

namespace dialogs {

namespace {

// A head box and the boxes that go only with it, by index into RightsChoice::kBits.
struct Dependency {
    int head;
    int first;
    int last;
};
// Both ends are included: {1, 2, 4} puts boxes 2, 3 and 4 under box 1. No head is itself a
// dependent, so one pass in any order settles them.
constexpr std::array<Dependency, 3> kDependencies = {{{1, 2, 4}, {5, 6, 6}, {7, 8, 8}}};

}  // namespace

RightsChoice::RightsChoice(std::uint32_t authority) {
    for (int index = 0; index < kCount; ++index) {
        _checked[static_cast<std::size_t>(index)] = (authority & kBits[static_cast<std::size_t>(index)]) != 0;
    }
    // Authority 0x200 without 0x100 checks box 2 but not its head, so the box is cleared here and
    // authority() returns 0.
    applyDependencies();
}

void RightsChoice::setRight(int index, bool checked) {
    // An index outside 0 to 8 throws std::out_of_range. Clearing a head also clears its boxes, and
    // checking it again does not bring them back.
    _checked.at(static_cast<std::size_t>(index)) = checked;
    applyDependencies();
}

void RightsChoice::setAll(bool checked) {
    _checked.fill(checked);
    applyDependencies();
}

std::uint32_t RightsChoice::authority() const {
    std::uint32_t bits = 0;
    for (std::size_t index = 0; index < _checked.size(); ++index) {
        if (_checked[index]) {
            bits |= kBits[index];
        }
    }
    return bits;
}

void RightsChoice::applyDependencies() {
    _enabled.fill(true);
    for (const Dependency& dependency : kDependencies) {
        const bool head = _checked[static_cast<std::size_t>(dependency.head)];
        for (int index = dependency.first; index <= dependency.last; ++index) {
            _enabled[static_cast<std::size_t>(index)] = head;
            if (!head) {
                _checked[static_cast<std::size_t>(index)] = false;
            }
        }
    }
    // Taken last, since the loop above may have cleared boxes.
    _all = std::all_of(_checked.begin(), _checked.end(), [](bool box) { return box; });
}

UserPageButtons userPageButtonsFor(bool hasRow, bool rowIsAdministrator, int userCount, int maxUsers) {
    return {userCount < maxUsers, hasRow, hasRow && !rowIsAdministrator};
}

std::string rightsText(std::uint32_t authority, const app::StringTable& texts) {
    std::string text = " [" + texts.getString("IDS_AUTHORITY") + "]\n";
    const std::vector<std::string_view> keys = app::User::rightsKeys(authority);
    // A single IDS_NONE key stands for no rights and gets a line without the plus sign.
    if (keys.size() == 1 && keys.front() == "IDS_NONE") {
        return text + "    " + texts.getString("IDS_NONE") + "\n";
    }
    for (std::string_view key : keys) {
        text += "  + " + texts.getString(key) + "\n";
    }
    return text;
}

bool currentPasswordMatches(const app::User& user, std::string_view typed) {
    if (user.getPassword().empty()) {
        return typed.empty();
    }
    return user.checkPassword(typed);
}

PasswordRefusal checkPasswordChange(const app::User& user, std::string_view current,
                                    std::string_view newPassword, std::string_view confirm, bool firstRun) {
    if (firstRun) {
        // The first-run form does not look at current; two empty entries give newEmpty although
        // they match.
        if (newPassword.empty()) {
            return PasswordRefusal::newEmpty;
        }
    } else if (!currentPasswordMatches(user, current)) {
        return PasswordRefusal::currentIncorrect;
    }
    if (newPassword != confirm) {
        return PasswordRefusal::newMismatch;
    }
    return PasswordRefusal::none;
}

std::string_view refusalKey(PasswordRefusal refusal) {
    switch (refusal) {
        case PasswordRefusal::currentIncorrect:
            return "IDS_CURRENT_PASSWORD_INCORRECT";
        case PasswordRefusal::newMismatch:
            return "IDS_NEW_PASSWORD_MISMATCH";
        case PasswordRefusal::newEmpty:
            return "IDS_ENTER_NEW_PASSWORD";
        case PasswordRefusal::none:
            break;
    }
    return {};
}

}  // namespace dialogs
