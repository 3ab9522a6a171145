#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/ui/PaintableWnd.h"
#include "seams/PanelSlots.h"

namespace app {
class ImageButton;
class ImageCheckBox;
class ImageCheckButton;
class Lnf;
class StringTable;
}  // namespace app
namespace platform {
class IUiLoop;
class IUiMessageHandler;
class Timer;
}  // namespace platform

namespace monitor {

class DvrStatusIndicator;

// The DVR status panel: the selected camera's site and recorder texts, its camera names, and
// per row the video loss, motion, sensor and alarm of the recorder, as the main window pushes
// them in. It talks to the window only through the window's messages: the alarm outputs
// (+277), the alarm reset (+278), a status fetch (+280: posted each second while the panel is
// visible and enabled, and on the reload button; sent when the panel is enabled while visible),
// the event pop-up switch (+286) and the camera to pop up (+287). A user with the remote-alarm
// right switches the alarm outputs instead of only seeing them. A settings listener for the
// language from create to its end. UI thread only.
class DvrPanel final : public app::PaintableWnd, public IDvrPanel, public app::ISetupListener {
public:
    static constexpr int kControlId = 2311;
    static constexpr int kFirstAlarmOutput = 288;  // row n's button is 288 + n
    static constexpr int kResetAlarms = 304;
    static constexpr int kReload = 305;
    static constexpr int kEventPopupNothing = 512;
    static constexpr int kEventPopup = 513;
    static constexpr int kPollTimerId = 256;
    static constexpr int kPollMs = 1000;

    enum class Column { videoLoss, motion, sensor, alarm };

    // What the panel draws with and talks to; each must outlive the panel. lnf may be null.
    // authority answers the logged-in user's rights.
    struct Parts {
        const app::Lnf* lnf;
        const app::StringTable& texts;
        app::Setup& setup;
        platform::IUiMessageHandler& window;
        platform::IUiLoop& loop;
        std::function<std::uint32_t()> authority;
    };

    explicit DvrPanel(Parts parts);
    ~DvrPanel() override;
    DvrPanel(const DvrPanel&) = delete;
    DvrPanel& operator=(const DvrPanel&) = delete;

    // Places the panel in parent with its children, starts its poll and listens to the settings.
    void create(int left, int width, int top, int height, QWidget* parent);

    // Does not repaint: the caller enables and repaints the panel.
    void setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                     std::string_view version, const std::vector<std::string>& cameraNames) override;
    void clearSiteInfo() override;
    void updateVideoLoss(int count, std::uint32_t mask) override;
    void updateMotion(int count, std::uint32_t mask) override;
    void updateSensors(int count, std::uint32_t mask) override;
    void updateAlarms(int count, std::uint32_t mask) override;

    void onSetupChanged(int flags) override;
    void paint(QPainter& painter) override;

    // For the window's tests and the panel's own.
    DvrStatusIndicator* indicator(Column column, int row) const;
    app::ImageCheckButton* alarmOutput(int row) const;
    app::ImageButton* resetButton() const { return _reset; }
    app::ImageButton* reloadButton() const { return _reload; }
    app::ImageCheckBox* popupBox() const { return _popupBox; }
    int popupCamera() const { return _popupCamera; }
    int alarmCount() const { return _alarmCount; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void createChildren();
    void onEnable(bool enabled);
    void onCommand(int id);
    void updateColumn(Column column, int count, std::uint32_t mask);
    bool hasRemoteAlarmRight() const;
    void send(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam);
    void post(std::uint32_t message, std::intptr_t wParam);
    void retext();

    Parts _parts;
    QString _siteName;
    QString _address;
    QString _description;
    QString _version;
    std::vector<QString> _cameraNames;
    // Children of the panel once created.
    std::array<std::array<DvrStatusIndicator*, 16>, 4> _indicators{};
    std::array<app::ImageCheckButton*, 16> _alarmOutputs{};
    app::ImageButton* _reset = nullptr;
    app::ImageButton* _reload = nullptr;
    app::ImageCheckBox* _popupBox = nullptr;
    std::vector<app::PaintableWnd*> _children;
    int _alarmCount = 0;
    int _popupCamera = -1;
    std::unique_ptr<platform::Timer> _poll;
    bool _listening = false;
};

}  // namespace monitor
