#pragma once

#include <string>

#include "app/ui/DialogBases.h"

namespace app {
class Favorite;
class FavoriteContainer;
class SiteContainer;
class StringTable;
}  // namespace app

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

class FavoriteSetupListCtrl;

// What the favorite dialog reads besides its record; each must outlive the dialog.
struct FavoriteDialogServices {
    app::SiteContainer& sites;          // the slots' sites, read under its cache mutex
    app::FavoriteContainer& favorites;  // read to keep names unique, never written
    const app::StringTable& texts;
    monitor::MessageBoxes& boxes;
};

// The modal dialog that adds or edits one favorite: name (required, unique with letter case
// ignored), description, layout and the 64 slots. The slot list edits the caller's Favorite at
// once, also on Cancel, so callers editing a stored favorite pass a copy; OK sets name,
// description and layout once the name is unique, and the caller stores the record.
class FavoriteSetupDialog final : public app::AbstractSetupDialog {
public:
    static constexpr int kNameLimit = 64;
    static constexpr int kDescriptionLimit = 255;
    static constexpr int kWidthUnits = 300;
    static constexpr int kHeightUnits = 280;

    FavoriteSetupDialog(app::Favorite& favorite, bool isNew, FavoriteDialogServices services,
                        QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return _name; }
    QPlainTextEdit* descriptionEdit() const { return _description; }
    QComboBox* layoutList() const { return _layout; }
    FavoriteSetupListCtrl* slotList() const { return _slots; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

protected:
    void accept() override;

private:
    void buildControls();
    bool nameIsTaken(const std::string& name) const;

    app::Favorite& _favorite;
    FavoriteDialogServices _services;
    QLineEdit* _name = nullptr;
    QPlainTextEdit* _description = nullptr;
    QComboBox* _layout = nullptr;
    FavoriteSetupListCtrl* _slots = nullptr;
    QPushButton* _ok = nullptr;  // the base's anchor
    QPushButton* _cancel = nullptr;
};

}  // namespace dialogs
