#pragma once

#include <QDialog>
#include <QImage>
#include <QSize>
#include <optional>
#include <string>

class QPushButton;

namespace app {
class DebugLogger;
class StringTable;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class FileChooser;
class MessageBoxes;

// The screenshot command's picture: the control's PNG screenshot, decoded. When the control
// answers no screenshot, or one that does not decode, the picture is null and the reason goes
// to the debug log.
QImage takeScreenshot(velmora::IVelmora& control, app::DebugLogger& log);

// Writes picture to path in the type its last three characters name, without regard to case:
// "bmp", "jpg" or "png". Nothing is left at path unless the whole picture was written. Answers
// nothing on success, else what went wrong: the path, and the reason where there is one.
std::optional<std::string> savePicture(const QImage& picture, const std::string& path);

// The modal window that shows the screenshot at the size of the control's view and saves it as
// a BMP, JPEG or PNG file. Its picture frame gets exactly the picture size; the buttons keep their
// template distances: Save and Print their left edges, Close its distance to the right, all their
// distance to the bottom. Print is hidden and does nothing. A save that writes nothing says so in
// a message box ("IDS_SAVE_FAILED" with the path and any reason). Without a picture the frame
// stays empty and Save is disabled.
class ScreenshotDialog final : public QDialog {
public:
    static constexpr int kSaveButton = 1007;
    static constexpr int kPrintButton = 2500;
    static constexpr int kCloseButton = 2;

    // picture may be null; size: the control's view when the picture was taken. files, boxes and
    // texts must outlive the dialog. It centres itself on owner when there is one.
    ScreenshotDialog(QImage picture, QSize size, FileChooser& files, MessageBoxes& boxes,
                     const app::StringTable& texts, QWidget* owner);

    // Where the picture is drawn, in client coordinates.
    QRect frameRect() const { return _frame; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* printButton() const { return _print; }
    QPushButton* closeButton() const { return _close; }

    // Save's work: asks for a file and writes the picture there.
    void save();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* key) const;
    void layOut(QSize pictureSize);

    QImage _picture;
    FileChooser& _files;
    MessageBoxes& _boxes;
    const app::StringTable& _texts;
    QRect _frame;
    QPushButton* _save;  // children of the dialog
    QPushButton* _print;
    QPushButton* _close;
};

}  // namespace monitor
