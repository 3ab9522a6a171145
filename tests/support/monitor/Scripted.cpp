/*
 * Answers the window's message boxes, file choosers, dialogs and login prompt from queues that a
 * test fills beforehand. Each request is first added to a record, then the front of the queue is
 * checked and consumed, so the record also holds the requests that fail. The file and dialog
 * scripts also demand that the front answer names the kind being asked for. ADD_FAILURE doesn't
 * stop the test, so every failing path still returns a cancelling result to the caller.
 */
#include "tests/support/monitor/Scripted.h"

#include <gtest/gtest.h>

namespace monitor::testing {

namespace {

const char* dialogName(ScriptedDialogHost::Dialog dialog) {
    switch (dialog) {
        case ScriptedDialogHost::Dialog::siteSetup:
            return "site setup";
        case ScriptedDialogHost::Dialog::favoriteSetup:
            return "favorite setup";
        case ScriptedDialogHost::Dialog::changePassword:
            return "change password";
        case ScriptedDialogHost::Dialog::setup:
            return "setup";
        case ScriptedDialogHost::Dialog::connection:
            return "connection";
        case ScriptedDialogHost::Dialog::debug:
            return "debug";
        case ScriptedDialogHost::Dialog::backup:
            return "backup";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new dialog lacks a name here.
    return "?";
}

}  // namespace

MessageAnswer ScriptedMessageBoxes::show(MessageIcon icon, std::string_view text, std::string_view title,
                                         MessageButtons buttons) {
    _shown.push_back({icon, std::string(text), std::string(title), buttons});
    if (_answers.empty()) {
        ADD_FAILURE() << "an unexpected message box: \"" << text << "\" (" << title << ")";
        return MessageAnswer::cancel;
    }
    const MessageAnswer answer = _answers.front();
    _answers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFileChooser::take(Kind kind, FileChoice choice) {
    _asked.push_back({kind, choice});
    // A mismatch leaves the front answer queued: with saveFile queued and openFile asked, the test
    // fails, unanswered() stays 1, and a later saveFile still gets its path.
    if (_answers.empty() || _answers.front().kind != kind) {
        ADD_FAILURE() << "an unexpected file dialog: \"" << choice.title << "\"";
        return std::nullopt;
    }
    // The path may itself be empty, which is a scripted Cancel and records no failure. It is moved
    // out first because pop_front destroys the element.
    std::optional<std::string> path = std::move(_answers.front().path);
    _answers.pop_front();
    return path;
}

std::optional<std::string> ScriptedFileChooser::openFile(const FileChoice& choice) {
    return take(Kind::openFile, choice);
}

std::optional<std::string> ScriptedFileChooser::saveFile(const FileChoice& choice) {
    return take(Kind::saveFile, choice);
}

std::optional<std::string> ScriptedFileChooser::chooseFolder(const std::string& title) {
    FileChoice choice;
    choice.title = title;
    return take(Kind::chooseFolder, std::move(choice));
}

// Matches strictly in order: only the front answer is compared, never a later one that would fit.
std::optional<ScriptedDialogHost::Answer> ScriptedDialogHost::take(Run run) {
    _runs.push_back(run);
    if (_answers.empty() || _answers.front().dialog != run.dialog) {
        ADD_FAILURE() << "an unexpected " << dialogName(run.dialog) << " dialog";
        return std::nullopt;
    }
    Answer answer = std::move(_answers.front());
    _answers.pop_front();
    return answer;
}

bool ScriptedDialogHost::runSiteSetupDialog(app::Site& site, bool isNew) {
    // The values follow Run's field order: dialog, isNew, mode, kind, start, cameraCount; -1 and
    // {} mark what this dialog doesn't use.
    std::optional<Answer> answer = take({Dialog::siteSetup, isNew, -1, -1, {}, -1});
    if (!answer) {
        return false;
    }
    // The edit runs even when the answer is not OK, so a test can script changes followed by
    // Cancel. The check matters because calling an empty std::function throws.
    if (answer->editSite) {
        answer->editSite(site);
    }
    return answer->ok;
}

bool ScriptedDialogHost::runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) {
    std::optional<Answer> answer = take({Dialog::favoriteSetup, isNew, -1, -1, {}, -1});
    if (!answer) {
        return false;
    }
    if (answer->editFavorite) {
        answer->editFavorite(favorite);
    }
    return answer->ok;
}

bool ScriptedDialogHost::runChangePasswordDialog() {
    std::optional<Answer> answer = take({Dialog::changePassword, false, -1, -1, {}, -1});
    if (!answer) {
        return false;
    }
    if (answer->action) {
        answer->action();
    }
    return answer->ok;
}

bool ScriptedDialogHost::runSetupDialog() {
    const std::optional<Answer> answer = take({Dialog::setup, false, -1, -1, {}, -1});
    return answer && answer->ok;
}

bool ScriptedDialogHost::runConnectionDialog(int mode, const ConnectionDialogPeers&) {
    const std::optional<Answer> answer = take({Dialog::connection, false, mode, -1, {}, -1});
    return answer && answer->ok;
}

bool ScriptedDialogHost::runDebugDialog() {
    const std::optional<Answer> answer = take({Dialog::debug, false, -1, -1, {}, -1});
    return answer && answer->ok;
}

bool ScriptedDialogHost::runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                                         BackupChoice& out) {
    std::optional<Answer> answer = take({Dialog::backup, false, -1, kind, start, cameraCount});
    // The choice decides here, not ok: an answer queued through answer(Dialog::backup, true)
    // carries no choice and so returns false, leaving out untouched.
    if (!answer || !answer->backup) {
        return false;
    }
    out = std::move(*answer->backup);
    return true;
}

std::optional<LoginAnswer> ScriptedLoginPrompt::ask(const LoginRequest& request) {
    _requests.push_back(request);
    if (_answers.empty()) {
        ADD_FAILURE() << "an unexpected login dialog: \"" << request.title << "\"";
        return std::nullopt;
    }
    // A queued nullopt is returned as Cancel without a failure, unlike an empty queue.
    std::optional<LoginAnswer> answer = std::move(_answers.front());
    _answers.pop_front();
    return answer;
}

}  // namespace monitor::testing
