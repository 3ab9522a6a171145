#pragma once

#include <cstdint>
#include <string>

#include "app/ui/DialogBases.h"
#include "dialogs/BackupChoices.h"
#include "foundation/BitMask.h"
#include "foundation/DateTime.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace app {
class Oem;
class StringTable;
}  // namespace app

namespace monitor {
class FileChooser;
class MessageBoxes;
}  // namespace monitor

namespace dialogs {

class CameraMaskSelector;

// What a backup dialog needs from outside; all must outlive the dialog.
struct BackupDialogSeams {
    monitor::FileChooser& files;
    monitor::MessageBoxes& boxes;
    const app::StringTable& texts;
};

// What the two backup dialogs share: the file chosen by browsing, From and To as date and time
// pickers starting at the start moment, a camera choice, "show playback data", Start and Close.
// Start is enabled by validateBackup, which runs after initialisation, on a path change, on a
// time picker's change, on a change of the camera choice, and nowhere else: a date picker alone
// does not run it. Start checks from against to once more and, when from is later, warns and
// keeps the dialog open with nothing read. After an OK run the members hold the choice.
class SaveBackupDialog : public app::AbstractSetupDialog {
public:
    static constexpr int kStartId = 2213;

    // True for Start, false for Close.
    bool runModal();

    const std::string& filePath() const { return _filePath; }
    const foundation::DateTime& from() const { return _from; }
    const foundation::DateTime& to() const { return _to; }
    std::uint32_t chosenMask() const { return _channelMask; }
    bool showPlaybackData() const { return _showPlaybackData; }

    // The controls, for tests and the gallery.
    QLineEdit* pathEdit() const { return _path; }
    QPushButton* browseButton() const { return _browse; }
    QDateEdit* fromDate() const { return _fromDate; }
    QTimeEdit* fromTime() const { return _fromTime; }
    QDateEdit* toDate() const { return _toDate; }
    QTimeEdit* toTime() const { return _toTime; }
    QCheckBox* showPlaybackBox() const { return _show; }
    QPushButton* startButton() const { return _start; }
    QPushButton* closeButton() const { return _close; }

    // Runs the Start rule on the controls as they stand.
    virtual void validate();
    foundation::DateTime readFrom() const;
    foundation::DateTime readTo() const;

protected:
    SaveBackupDialog(const foundation::DateTime& start, int cameraCount, const BackupDialogSeams& seams,
                     QWidget* parent);

    // Builds the shared controls and the caption, then the camera control (placeCameraControl),
    // then validates. Derived constructors call it once their own members stand.
    void initialise(std::string_view captionKey);

    virtual std::string fileFilter() const = 0;
    virtual std::string defaultExtension() const = 0;
    virtual std::uint32_t channelMask() const = 0;
    // Where there is a drop list, its selection; -1 without one or with none.
    virtual bool hasDropList() const { return false; }
    virtual int dropIndex() const { return -1; }
    // Makes the camera control in the rectangle (pixels).
    virtual void placeCameraControl(const QRect& rect) = 0;

    int cameraCount() const { return _cameraCount; }
    const app::StringTable& texts() const { return _seams.texts; }

private:
    void browse();
    void startPressed();

    foundation::DateTime _startMoment;
    int _cameraCount;
    BackupDialogSeams _seams;
    QLineEdit* _path = nullptr;
    QPushButton* _browse = nullptr;
    QDateEdit* _fromDate = nullptr;
    QTimeEdit* _fromTime = nullptr;
    QDateEdit* _toDate = nullptr;
    QTimeEdit* _toTime = nullptr;
    QCheckBox* _show = nullptr;
    QPushButton* _start = nullptr;
    QPushButton* _close = nullptr;
    std::string _filePath;
    foundation::DateTime _from;
    foundation::DateTime _to;
    std::uint32_t _channelMask = 0;
    bool _showPlaybackData = false;
};

// One camera as an MP4 file: "CAM1" ... "CAMn" in a drop list, none chosen at first.
class SaveMP4Dialog final : public SaveBackupDialog {
public:
    SaveMP4Dialog(const foundation::DateTime& start, int cameraCount, const BackupDialogSeams& seams,
                  QWidget* parent = nullptr);

    QComboBox* cameraList() const { return _cameras; }

protected:
    std::string fileFilter() const override;
    std::string defaultExtension() const override { return "mp4"; }
    std::uint32_t channelMask() const override;
    bool hasDropList() const override { return true; }
    int dropIndex() const override;
    void placeCameraControl(const QRect& rect) override;

private:
    QComboBox* _cameras = nullptr;
};

// A set of cameras in the storage format: a button showing the chosen cameras ("1~3,5") that
// opens the camera selector below itself.
class SaveOndrelDialog final : public SaveBackupDialog {
public:
    static constexpr int kSelectorHeight = 155;

    // oem: the edition, for the storage file extension; it must outlive the dialog.
    SaveOndrelDialog(int cameraCount, const foundation::DateTime& start, const app::Oem& oem,
                     const BackupDialogSeams& seams, QWidget* parent = nullptr);

    QPushButton* cameraButton() const { return _cameraButton; }
    CameraMaskSelector* selector() const { return _selector; }
    // Shows the selector under the camera button, as wide as it.
    void openSelector();

protected:
    std::string fileFilter() const override;
    std::string defaultExtension() const override;
    std::uint32_t channelMask() const override;
    void placeCameraControl(const QRect& rect) override;

private:
    void maskChanged();

    const app::Oem& _oem;
    QPushButton* _cameraButton = nullptr;
    CameraMaskSelector* _selector = nullptr;  // a child pop-up
};

}  // namespace dialogs
