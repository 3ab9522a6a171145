#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace app {
class StringTable;
}

namespace monitor {

// Asks for a preset's new label: the caption names the preset (1 to 16), the edit box holds at
// most 16 characters and starts with the current label; OK takes it, Cancel changes nothing.
// Centred on its parent. UI thread only.
class PtzPresetLabelDialog final : public QDialog {
public:
    static constexpr int kMaxLabelLength = 16;
    static constexpr int kEditId = 2000;

    // index: 0 to 15; texts must outlive the dialog.
    PtzPresetLabelDialog(int index, const std::string& label, const app::StringTable& texts, QWidget* parent);

    // The edit box's text.
    std::string label() const;
    QLineEdit* edit() const { return _edit; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* _edit = nullptr;  // a child of the dialog
};

}  // namespace monitor
