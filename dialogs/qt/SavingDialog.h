#pragma once

#include <QDialog>
#include <QPointer>
#include <string_view>

#include "app/ui/Buttons.h"
#include "seams/SearchPanels.h"

class QLabel;
class QProgressBar;

namespace app {
class StringTable;
}
namespace platform {
class IUiLoop;
class WindowAlphaBlender;
}  // namespace platform

namespace monitor {
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

// The progress of one backup: a frameless black box of 243 x 78 dialog units with two white
// lines, a bar with its percentage, and one button at a time: cancel (id 2) while the backup
// runs, close (id 1) after its result. Cancel, once the operator confirms it, posts the main
// window's backup-cancel message once and waits for the result. The window exists only during
// runModal and is registered with the alpha blender while it does; progress and results that
// arrive while it does not exist are ignored. The loop, boxes, texts and blender must outlive it.
class SavingDialog final : public monitor::ISavingDialog {
public:
    static constexpr int kWidthUnits = 243;
    static constexpr int kHeightUnits = 78;
    static constexpr int kCloseButtonId = 1;
    static constexpr int kCancelButtonId = 2;

    SavingDialog(QWidget* centreOver, platform::IUiLoop& loop, monitor::MessageBoxes& boxes,
                 const app::StringTable& texts, platform::WindowAlphaBlender& blender);
    ~SavingDialog() override;
    SavingDialog(const SavingDialog&) = delete;
    SavingDialog& operator=(const SavingDialog&) = delete;

    void setKind(int kind) override { _kind = kind; }
    void runModal() override;
    bool isOpen() const override { return _window != nullptr; }
    void setProgress(int percent) override;
    void finish(std::string_view secondLineKey, bool completed, std::string_view resultLineKey) override;

    // The open window, for tests and the gallery; null while closed.
    QDialog* window() const { return _window; }
    QString firstLine() const;
    QString secondLine() const;
    QString percentText() const;
    int progress() const;
    bool closeShown() const;
    bool cancelShown() const;
    app::ColorButton* closeButton() const;
    app::ColorButton* cancelButton() const;

    // Builds the window without running it; runModal builds it when it is not there yet. The
    // gallery shows it this way.
    QDialog* open();

private:
    class Window;

    void close();
    // Esc or the cancel button: asks, and on Yes gives way to the close button and posts the
    // cancel once.
    void askToCancel();

    QWidget* _centreOver;
    platform::IUiLoop& _loop;
    monitor::MessageBoxes& _boxes;
    const app::StringTable& _texts;
    platform::WindowAlphaBlender& _blender;
    int _kind = 0;
    // The open window: a Window, or null.
    Window* view() const;

    QPointer<QDialog> _window;
};

}  // namespace dialogs
