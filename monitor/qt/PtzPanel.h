#pragma once

#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"
#include "foundation/thread/Mutex.h"
#include "monitor/PtzHold.h"
#include "seams/PanelSlots.h"

namespace app {
class ImageButton;
class Lnf;
class PopupMenu;
class StringTable;
}  // namespace app
namespace platform {
class IUiMessageHandler;
}

namespace monitor {

// The PTZ panel: the selected camera's site texts, eight steering buttons, zoom and focus, and
// two preset buttons whose menus of the camera's 16 presets store the position under a preset
// with a new label or move the camera to one. It talks to the window only through sent
// messages: each steering code and preset choice as +276 with (argument << 16) + command (the
// new label, a std::string the panel owns for the call, as lParam of a stored preset), and +279
// just before a preset menu opens so that the window refreshes the labels. A settings listener
// for the language from create to its end. UI thread only; the labels also under their mutex.
class PtzPanel final : public app::PaintableWnd, public IPtzPanel, public app::ISetupListener {
public:
    static constexpr int kControlId = 2310;
    static constexpr int kFirstSteering = 288;  // 288 to 299: the steering, zoom and focus buttons
    static constexpr int kLastSteering = 299;
    static constexpr int kSetPreset = 300;
    static constexpr int kMovePreset = 301;

    // What the panel draws with and talks to; each must outlive the panel. lnf may be null.
    struct Parts {
        const app::Lnf* lnf;
        const app::StringTable& texts;
        app::Setup& setup;
        platform::IUiMessageHandler& window;
    };

    explicit PtzPanel(Parts parts);
    ~PtzPanel() override;
    PtzPanel(const PtzPanel&) = delete;
    PtzPanel& operator=(const PtzPanel&) = delete;

    // Shows the menu with its bottom-left corner at the global point; answers the chosen item's
    // index or -1. Unset: the menu's own tracking.
    std::function<int(app::PopupMenu& menu, QPoint bottomLeft)> trackMenu;
    // Asks for the new label of the preset (index 0 to 15); nothing when cancelled. Unset:
    // PtzPresetLabelDialog over the panel.
    std::function<std::optional<std::string>(int index, const std::string& label)> askLabel;

    // Places the panel in parent with its buttons and listens to the settings.
    void create(int left, int width, int top, int height, QWidget* parent);

    void setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                     std::string_view cameraText) override;
    void clear() override;
    void setPresetLabels(const std::vector<std::string>& labels) override;

    void onSetupChanged(int flags) override;
    void paint(QPainter& painter) override;

    // The button of a command id (288 to 301), else null.
    app::ImageButton* button(int id) const;
    std::vector<std::string> presetLabels() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createButtons();
    void onSteering(int id, PtzCode code);
    void onPreset(int id);
    void retext();

    Parts _parts;
    app::LnfStyle _menuStyle;
    QString _siteName;
    QString _address;
    QString _description;
    QString _camera;
    std::array<app::ImageButton*, 14> _buttons{};  // children of the panel once created
    std::vector<app::PaintableWnd*> _children;
    mutable foundation::Mutex _labelMutex;
    std::vector<std::string> _labels GUARDED_BY(_labelMutex);
    bool _listening = false;
};

}  // namespace monitor
