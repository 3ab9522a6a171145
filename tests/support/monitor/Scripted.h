#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/DialogHost.h"
#include "monitor/LoginPrompt.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

// The window's seams answered from a script: each answer is queued before the code under test
// asks, each question is recorded, and a question with no answer queued (or, for the dialogs,
// another dialog than the next answer names) fails the running test and answers Cancel.
namespace monitor::testing {

class ScriptedMessageBoxes final : public MessageBoxes {
public:
    struct Shown {
        MessageIcon icon;
        std::string text;
        std::string title;
        MessageButtons buttons;
    };

    void answer(MessageAnswer answer) { _answers.push_back(answer); }
    MessageAnswer show(MessageIcon icon, std::string_view text, std::string_view title,
                       MessageButtons buttons) override;

    const std::vector<Shown>& shown() const { return _shown; }
    std::size_t unanswered() const { return _answers.size(); }

private:
    std::deque<MessageAnswer> _answers;
    std::vector<Shown> _shown;
};

class ScriptedFileChooser final : public FileChooser {
public:
    enum class Kind { openFile, saveFile, chooseFolder };
    struct Asked {
        Kind kind;
        FileChoice choice;  // for chooseFolder only its title
    };

    // The next dialog's kind and its answer (nothing: Cancel).
    void answer(Kind kind, std::optional<std::string> path) { _answers.push_back({kind, std::move(path)}); }
    std::optional<std::string> openFile(const FileChoice& choice) override;
    std::optional<std::string> saveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;

    const std::vector<Asked>& asked() const { return _asked; }
    std::size_t unanswered() const { return _answers.size(); }

private:
    struct Answer {
        Kind kind;
        std::optional<std::string> path;
    };
    std::optional<std::string> take(Kind kind, FileChoice choice);

    std::deque<Answer> _answers;
    std::vector<Asked> _asked;
};

class ScriptedDialogHost final : public DialogHost {
public:
    enum class Dialog { siteSetup, favoriteSetup, changePassword, setup, connection, debug, backup };
    struct Run {
        Dialog dialog;
        bool isNew = false;  // the site and favorite dialogs
        int mode = -1;       // the connection dialog
        // The backup dialog.
        int kind = -1;
        foundation::DateTime start;
        int cameraCount = -1;
    };

    // The next dialog and its answer; the edits run on the caller's record before the answer.
    void answer(Dialog dialog, bool ok) { _answers.push_back({dialog, ok, {}, {}, {}, {}}); }
    void answerSiteSetup(bool ok, std::function<void(app::Site&)> edit) {
        _answers.push_back({Dialog::siteSetup, ok, std::move(edit), {}, {}, {}});
    }
    void answerFavoriteSetup(bool ok, std::function<void(app::Favorite&)> edit) {
        _answers.push_back({Dialog::favoriteSetup, ok, {}, std::move(edit), {}, {}});
    }
    // The backup dialog's Start with its choice, or nothing: Close.
    void answerBackup(std::optional<BackupChoice> choice) {
        const bool ok = choice.has_value();
        _answers.push_back({Dialog::backup, ok, {}, {}, {}, std::move(choice)});
    }
    // The change-password dialog's OK is the change itself: action runs before the answer.
    void answerChangePassword(bool ok, std::function<void()> action) {
        _answers.push_back({Dialog::changePassword, ok, {}, {}, std::move(action), {}});
    }

    bool runSiteSetupDialog(app::Site& site, bool isNew) override;
    bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) override;
    bool runChangePasswordDialog() override;
    bool runSetupDialog() override;
    bool runConnectionDialog(int mode, const ConnectionDialogPeers& peers) override;
    bool runDebugDialog() override;
    bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                         BackupChoice& out) override;

    const std::vector<Run>& runs() const { return _runs; }
    std::size_t unanswered() const { return _answers.size(); }

private:
    struct Answer {
        Dialog dialog;
        bool ok;
        std::function<void(app::Site&)> editSite;
        std::function<void(app::Favorite&)> editFavorite;
        std::function<void()> action;
        std::optional<BackupChoice> backup;
    };
    // The next answer when it is for this dialog, else a failure and nothing.
    std::optional<Answer> take(Run run);

    std::deque<Answer> _answers;
    std::vector<Run> _runs;
};

class ScriptedLoginPrompt final : public LoginPrompt {
public:
    // The next answer; nothing is Cancel.
    void answer(std::optional<LoginAnswer> answer) { _answers.push_back(std::move(answer)); }
    std::optional<LoginAnswer> ask(const LoginRequest& request) override;

    const std::vector<LoginRequest>& requests() const { return _requests; }
    std::size_t unanswered() const { return _answers.size(); }

private:
    std::deque<std::optional<LoginAnswer>> _answers;
    std::vector<LoginRequest> _requests;
};

}  // namespace monitor::testing
