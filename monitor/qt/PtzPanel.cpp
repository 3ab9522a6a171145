/*
 * Draws the camera control panel and turns its buttons into messages to the window. One table,
 * kButtons, drives creation, tooltips, lookup and commands, and _buttons is filled in the same
 * order. Steering buttons call back into onSteering(), while the two preset buttons arrive as
 * command events in event() and go on to onPreset(). Until create() has run, button() finds
 * nothing and a change of the enabled state is not passed on.
 */
#include "monitor/qt/PtzPanel.h"

#include <QEvent>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/Fonts.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "monitor/qt/PanelMessages.h"
#include "monitor/qt/PtzButton.h"
#include "monitor/qt/PtzPresetLabelDialog.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/ToolPanelLook.h"
#include "seams/MainMessages.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

struct ButtonPlace {
    int id;
    int x;
    int y;
    int firstImage;
    int command;      // the control's PTZ command
    const char* tip;  // the button's function, from the language files: its image alone does not say it
};

// Rows must run in id order from 288 without a gap, because onSteering() uses id - kFirstSteering
// as the row index: 298 gives row 10, the focus-near command.
constexpr std::array<ButtonPlace, 14> kButtons{{
    {288, 94, 248, ids::images::kPtzLeftFirst, velmora::vlmPtzMoveLeft, "IDS_PTZ_LEFT"},
    {289, 197, 248, ids::images::kPtzRightFirst, velmora::vlmPtzMoveRight, "IDS_PTZ_RIGHT"},
    {290, 145, 199, ids::images::kPtzUpFirst, velmora::vlmPtzMoveUp, "IDS_PTZ_UP"},
    {291, 145, 299, ids::images::kPtzDownFirst, velmora::vlmPtzMoveDown, "IDS_PTZ_DOWN"},
    {292, 105, 208, ids::images::kPtzLeftUpFirst, velmora::vlmPtzMoveLeftUp, "IDS_PTZ_LEFT_UP"},
    {293, 105, 289, ids::images::kPtzLeftDownFirst, velmora::vlmPtzMoveLeftDown, "IDS_PTZ_LEFT_DOWN"},
    {294, 186, 208, ids::images::kPtzRightUpFirst, velmora::vlmPtzMoveRightUp, "IDS_PTZ_RIGHT_UP"},
    {295, 186, 289, ids::images::kPtzRightDownFirst, velmora::vlmPtzMoveRightDown, "IDS_PTZ_RIGHT_DOWN"},
    {296, 183, 348, ids::images::kPtzZoomInFirst, velmora::vlmPtzZoomIn, "IDS_PTZ_ZOOM_IN"},
    {297, 91, 348, ids::images::kPtzZoomOutFirst, velmora::vlmPtzZoomOut, "IDS_PTZ_ZOOM_OUT"},
    {298, 91, 386, ids::images::kPtzZoomOutFirst, velmora::vlmPtzFocusNear, "IDS_PTZ_FOCUS_NEAR"},
    {299, 183, 386, ids::images::kPtzZoomInFirst, velmora::vlmPtzFocusFar, "IDS_PTZ_FOCUS_FAR"},
    {300, 109, 424, ids::images::kPtzSetPresetFirst, velmora::vlmPtzSetPreset, "IDS_SET_PRESET"},
    {301, 165, 424, ids::images::kPtzMovePresetFirst, velmora::vlmPtzMovePreset, "IDS_MOVE_TO_PRESET"},
}};

constexpr QPoint kPadAt{1, 184};

// The index goes in the upper 16 bits and the command in the lower, so index 2 adds 2 << 16 =
// 131072 to the command. A command of 65536 or more would spill into the index.
std::uint32_t presetWord(int index, int command) {
    return (static_cast<std::uint32_t>(index) << 16) + static_cast<std::uint32_t>(command);
}

}  // namespace

PtzPanel::PtzPanel(Parts parts) : _parts(std::move(parts)) {}

PtzPanel::~PtzPanel() {
    if (_listening) {
        _parts.setup.removeListener(this);
    }
}

void PtzPanel::create(int left, int width, int top, int height, QWidget* parent) {
    _menuStyle = popupMenuStyle(_parts.lnf);
    setObjectName(QStringLiteral("ptzPanel"));
    createWindow(parent, kControlId, QRect(left, top, width, height));
    // The buttons must exist before retext(), which looks each one up to set its tooltip and skips
    // those it cannot find.
    createButtons();
    clear();
    colorTooltips(*this, _parts.lnf);
    retext();
    if (!_listening) {
        _parts.setup.addListener(this);
        _listening = true;
    }
}

void PtzPanel::createButtons() {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        const ButtonPlace& place = kButtons[i];
        const app::LnfStyle style = buttonStyle(_parts.lnf, place.firstImage);
        app::ImageButton* button = nullptr;  // a child of the panel once created
        // Ids up to 299 get the press-and-hold button, which reports through onSteering(); 300 and
        // 301 get a plain image button, whose command event() picks up.
        if (place.id <= kLastSteering) {
            button = new PtzButton([this](int id, PtzCode code) { onSteering(id, code); });
        } else {
            button = new app::ImageButton();
            button->setSendOnPress(true);
        }
        button->create(place.x, place.y, this, place.id, style);
        _buttons[i] = button;
        _children.push_back(button);
    }
}

void PtzPanel::setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                           std::string_view cameraText) {
    _siteName = qtText(siteName);
    _address = qtText(address);
    _description = qtText(description);
    _camera = qtText(cameraText);
}

void PtzPanel::clear() {
    _siteName.clear();
    _address.clear();
    _description.clear();
    _camera.clear();
    foundation::MutexLock lock(_labelMutex);
    // Empties the texts but keeps the number of labels, so a preset menu built from them still has
    // its numbered entries.
    for (std::string& label : _labels) {
        label.clear();
    }
}

void PtzPanel::setPresetLabels(const std::vector<std::string>& labels) {
    foundation::MutexLock lock(_labelMutex);
    _labels = labels;
}

std::vector<std::string> PtzPanel::presetLabels() const {
    foundation::MutexLock lock(_labelMutex);
    return _labels;
}

void PtzPanel::onSetupChanged(int flags) {
    if ((flags & app::Setup::kLanguage) != 0) {
        retext();
        update();
    }
}

void PtzPanel::retext() {
    for (const ButtonPlace& place : kButtons) {
        if (app::ImageButton* shown = button(place.id)) {
            shown->setToolTip(qtText(_parts.texts.getString(place.tip)));
        }
    }
}

void PtzPanel::paint(QPainter& painter) {
    const ToolPanelColors colors = ToolPanelColors::from(_parts.lnf);
    paintToolPanelBackground(painter, QRect(0, 0, width(), height()), colors);
    // The pad lies under the steering buttons, so it is drawn before paintChildren(). Without a
    // look or with a missing image it is left out and the rest is still painted.
    if (const QImage* pad = _parts.lnf != nullptr ? _parts.lnf->getImage(ids::images::kPtzPad) : nullptr;
        pad != nullptr && !pad->isNull()) {
        painter.drawImage(kPadAt, *pad);
    }
    paintSiteLines(painter,
                   siteLines(_parts.texts, {"IDS_SITE", "IDS_ADDRESS", "IDS_DESCRIPTION", "IDS_CAMERA"},
                             {_siteName, _address, _description, _camera}),
                   panelFont(), colors.text);
    paintChildren(painter, _children);
}

app::ImageButton* PtzPanel::button(int id) const {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (kButtons[i].id == id) {
            return _buttons[i];
        }
    }
    return nullptr;
}

bool PtzPanel::event(QEvent* event) {
    // A command event of another id is swallowed here too; steering needs none, since its codes
    // come through the report.
    if (event->type() == app::CommandEvent::eventType()) {
        const int id = static_cast<app::CommandEvent*>(event)->id();
        if (id == kSetPreset || id == kMovePreset) {
            onPreset(id);
        }
        return true;
    }
    return PaintableWnd::event(event);
}

void PtzPanel::paintEvent(QPaintEvent* /*event*/) {
    paintBuffered();
}

void PtzPanel::changeEvent(QEvent* event) {
    // The enabled state can change before create() has filled _buttons, and then there is nothing
    // to pass it on to.
    if (event->type() != QEvent::EnabledChange || _buttons[0] == nullptr) {
        PaintableWnd::changeEvent(event);
        return;
    }
    const bool visible = isVisible();
    const bool enabled = isEnabled();
    // Updates are held while the buttons change, so a visible panel is redrawn in one go by
    // repaint().
    if (visible) {
        setUpdatesEnabled(false);
    }
    for (app::ImageButton* each : _buttons) {
        each->setEnabled(enabled);
    }
    if (visible) {
        setUpdatesEnabled(true);
        repaint();
    }
}

void PtzPanel::onSteering(int id, PtzCode code) {
    // Keeps the index below inside the steering rows of the table.
    if (id < kFirstSteering || id > kLastSteering) {
        return;
    }
    const int command = kButtons[static_cast<std::size_t>(id - kFirstSteering)].command;
    sendToWindow(_parts.window, messageId(MainMessage::ptzCommand), ptzCommandWord(command, code), 0);
}

void PtzPanel::onPreset(int id) {
    // The labels are copied only after this message, so that the menu shows what the window has
    // just set. The copy then stays the same while the menu and the label dialog are open, even if
    // setPresetLabels() is called meanwhile.
    sendToWindow(_parts.window, messageId(MainMessage::ptzPresetLabels), 0, 0);
    const std::vector<std::string> labels = presetLabels();
    app::PopupMenu menu(_menuStyle);
    // Entries count from 1 but carry the zero-based index: a label "Gate" at index 0 reads
    // "1.Gate" and answers 0.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        menu.addItem(QStringLiteral("%1.%2").arg(i + 1).arg(qtText(labels[i])), static_cast<int>(i));
    }
    app::ImageButton* from = button(id);
    const QPoint bottomLeft = from->mapToGlobal(QPoint(0, 0));
    const int index = trackMenu ? trackMenu(menu, bottomLeft)
                                : menu.track(bottomLeft.x(), bottomLeft.y(), app::PopupMenu::alignBottom);
    // A negative answer means that no preset was chosen. The upper bound also catches an answer
    // from trackMenu that fits no label, as labels[index] is read below.
    if (index < 0 || index >= static_cast<int>(labels.size())) {
        return;
    }
    if (id == kMovePreset) {
        sendToWindow(_parts.window, messageId(MainMessage::ptzCommand),
                     presetWord(index, velmora::vlmPtzMovePreset), 0);
        return;
    }
    const std::string& current = labels[static_cast<std::size_t>(index)];
    // Stays without a value on a cancel, whereas an accepted empty label is still a value and is
    // sent.
    std::optional<std::string> label;
    if (askLabel) {
        label = askLabel(index, current);
    } else {
        PtzPresetLabelDialog dialog(index, current, _parts.texts, this);
        if (dialog.exec() == QDialog::Accepted) {
            label = dialog.label();
        }
    }
    if (!label.has_value()) {
        return;
    }
    // The message carries the address of a local string, so the receiver must copy the text before
    // the call returns.
    sendToWindow(_parts.window, messageId(MainMessage::ptzCommand),
                 presetWord(index, velmora::vlmPtzSetPreset), reinterpret_cast<std::intptr_t>(&*label));
}

}  // namespace monitor
