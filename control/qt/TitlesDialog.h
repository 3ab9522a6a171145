#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "network/protocol/setup/SetupRecords.h"

class QLineEdit;
class QPushButton;

namespace velmora {

// The modal dialog in which the user edits the camera titles a recorder sent: one line edit
// per title in use (at most 16 characters each), the rest disabled. OK writes each title in
// use back as at most 31 UTF-16 units and 32 UTF-8 bytes, cut at a character boundary; Cancel
// leaves the copy as it came. A title count above 16 shows all 16 and is kept as received.
class TitlesDialog final : public QDialog {
public:
    static constexpr int kEdits = network::TitleInfo::kTitles;
    static constexpr int kEditLength = 16;
    static constexpr int kMaxTitleUnits = 31;
    // The string ids of the caption and the buttons in the control's string tables.
    static constexpr int kOkText = 1000;
    static constexpr int kCancelText = 1001;
    static constexpr int kCaptionText = 1004;

    // The control's string of that id in its LanguageID (empty where its language has none).
    using TextLookup = std::function<QString(int id)>;

    TitlesDialog(const network::TitleInfo& titles, const TextLookup& texts, QWidget* parent = nullptr);

    // The received titles, edited once OK was pressed.
    const network::TitleInfo& titles() const { return _titles; }
    // The edit of title i (0 to 15) and the buttons, for the control's tests.
    QLineEdit& edit(int i) const { return *_edits.at(static_cast<std::size_t>(i)); }
    QPushButton& okButton() const { return *_ok; }
    QPushButton& cancelButton() const { return *_cancel; }

    void accept() override;

private:
    int titlesInUse() const;

    network::TitleInfo _titles;
    std::array<QLineEdit*, kEdits> _edits{};  // children, deleted with the dialog
    QPushButton* _ok;
    QPushButton* _cancel;
};

}  // namespace velmora
