/*
 * Shows a recorder's site details, camera names and a grid of status indicators, and passes the
 * operator's alarm and pop-up commands to the main window. create() builds the children, starts
 * the poll timer and registers for language changes; before it runs the child pointers are null.
 * While the panel is visible and enabled, the timer posts status requests, and the update methods
 * turn a count and a bit mask into the states of a column. Button presses arrive as command events
 * and leave as window messages, some sent directly and some posted through the loop.
 */
#include "monitor/qt/DvrPanel.h"

#include <QEvent>
#include <QTimerEvent>
#include <algorithm>

#include "app/StringTable.h"
#include "app/User.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/ControlEvents.h"
#include "app/ui/ControlTimers.h"
#include "monitor/DvrStatus.h"
#include "monitor/qt/DvrStatusIndicator.h"
#include "monitor/qt/PanelMessages.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/ToolPanelLook.h"
#include "platform/UiLoop.h"
#include "platform/qt/Timer.h"
#include "seams/MainMessages.h"

namespace monitor {

namespace {

namespace ids = app::lnf_ids;

// The rows of the columns, from the grid's first line down.
constexpr int kRowTop = 147;
// Row 3, for example, starts at 147 + 3 * 21 = 210. Each row is one pixel below its grid line,
// which leaves 20 pixels between two lines.
constexpr int kRowPitch = 21;
// The columns' left edges, in the order of DvrPanel::Column.
constexpr std::array<int, 4> kColumnLeft{214, 235, 256, 277};
// The columns' functions, from the language files: an indicator's image alone does not say it.
constexpr std::array<const char*, 4> kColumnText{"IDS_VIDEO_LOSS", "IDS_MOTION", "IDS_SENSOR",
                                                 "IDS_ALARM_OUTPUT"};
// Indexed like kColumnLeft and kColumnText, so the three arrays must keep the same order.
constexpr std::array<int, 4> kColumnList{ids::image_lists::kDvrVideoLoss, ids::image_lists::kDvrMotion,
                                         ids::image_lists::kDvrSensor, ids::image_lists::kDvrAlarm};
// The grid.
constexpr int kGridTop = 146;
// Equals 146 + 16 * 21, the last line of 16 rows. The vertical lines end here, so a change of the
// pitch or the row count must change this value too.
constexpr int kGridBottom = 482;
constexpr int kGridLeft = 10;
constexpr int kGridRight = 297;
// The last five lines frame the status columns: each of the first four of them lies one pixel left
// of its kColumnLeft value, as 213 does for 214.
constexpr std::array<int, 6> kGridColumns{10, 213, 234, 255, 276, 297};
// The camera names' cells.
constexpr int kNameLeft = 15;
// The cell ends at 15 + 192 = 207, short of the grid line at 213.
constexpr int kNameWidth = 192;
constexpr int kNameHeight = 21;
// The bottom row: the check box, the reload and the reset buttons.
constexpr int kBottomTop = 493;
constexpr QRect kPopupBox{10, kBottomTop, 240, 15};
constexpr int kReloadLeft = 247;
constexpr int kResetLeft = 277;

std::uint32_t message(MainMessage id) {
    return messageId(id);
}

app::LnfStyle checkBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    for (int state = 0; state < ids::images::kDvrEventPopupCount; ++state) {
        // Without a look the images are null, while the colors below are still asked of lookColor,
        // which takes the null look itself.
        style.image(state) =
            lnf != nullptr ? lnf->getImage(ids::images::kDvrEventPopupFirst + state) : nullptr;
    }
    style.color(8) = app::lookColor(lnf, ids::colors::kPanelBackground);
    for (int key = 9; key <= 11; ++key) {
        style.color(key) = app::lookColor(lnf, ids::colors::kPanelCheckBoxText);
    }
    style.color(12) = app::lookColor(lnf, ids::colors::kPanelCheckBoxTextDisabled);
    style.font(13) = panelFont();
    return style;
}

}  // namespace

DvrPanel::DvrPanel(Parts parts) : _parts(std::move(parts)) {}

DvrPanel::~DvrPanel() {
    // Registration happens in create(), so a panel that was never created has nothing to remove.
    // The setup must outlive the panel.
    if (_listening) {
        _parts.setup.removeListener(this);
    }
}

void DvrPanel::create(int left, int width, int top, int height, QWidget* parent) {
    setObjectName(QStringLiteral("dvrPanel"));
    // The parameters come as left, width, top, height, while QRect wants left, top, width, height.
    createWindow(parent, kControlId, QRect(left, top, width, height));
    createChildren();
    clearSiteInfo();
    _poll = app::makeTimer(kPollTimerId);
    // The timer runs from here on, even while the panel is hidden; timerEvent decides whether a
    // tick asks for anything.
    _poll->start(this, kPollMs);
    colorTooltips(*this, _parts.lnf);
    retext();
    if (!_listening) {
        // Registered after the children exist and have their texts, so a language change finds
        // them in place.
        _parts.setup.addListener(this);
        _listening = true;
    }
}

void DvrPanel::createChildren() {
    const std::uint32_t background = app::lookColor(_parts.lnf, ids::colors::kDvrIndicatorBackground);
    const app::LnfStyle alarmOutput = buttonStyle(_parts.lnf, ids::images::kDvrAlarmOutputFirst);
    for (int row = 0; row < kDvrRows; ++row) {
        const int y = kRowTop + kRowPitch * row;
        for (std::size_t column = 0; column < _indicators.size(); ++column) {
            auto* indicator = new DvrStatusIndicator();  // a child of the panel once created
            indicator->create(kColumnLeft[column], y, this,
                              _parts.lnf != nullptr ? _parts.lnf->getImageList(kColumnList[column]) : nullptr,
                              background);
            _indicators[column][row] = indicator;
            // paint() hands this list to paintChildren, so a child left out of it would not be
            // painted there.
            _children.push_back(indicator);
        }
        // The alarm column holds two widgets in each cell, this indicator and the button made
        // next. The indicator starts hidden, and setSiteInfo later shows one of the two according
        // to the user's right.
        _indicators[static_cast<std::size_t>(Column::alarm)][row]->hide();
        auto* button = new app::ImageCheckButton();  // a child of the panel once created
        // The ids run on by row, which lets onCommand get the row back by subtraction.
        button->create(kColumnLeft[static_cast<std::size_t>(Column::alarm)], y, this, kFirstAlarmOutput + row,
                       alarmOutput);
        _alarmOutputs[row] = button;
        _children.push_back(button);
    }
    _reload = new app::ImageButton();  // a child of the panel once created
    _reload->create(kReloadLeft, kBottomTop, this, kReload,
                    buttonStyle(_parts.lnf, ids::images::kDvrReloadFirst));
    _children.push_back(_reload);
    _reset = new app::ImageButton();  // a child of the panel once created
    _reset->create(kResetLeft, kBottomTop, this, kResetAlarms,
                   buttonStyle(_parts.lnf, ids::images::kDvrResetAlarmsFirst));
    _children.push_back(_reset);
    _popupBox = new app::ImageCheckBox();  // a child of the panel once created
    _popupBox->create(kPopupBox.x(), kPopupBox.y(), kPopupBox.width(), kPopupBox.height(), this, kEventPopup,
                      checkBoxStyle(_parts.lnf));
    _children.push_back(_popupBox);
}

void DvrPanel::setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                           std::string_view version, const std::vector<std::string>& cameraNames) {
    _siteName = qtText(siteName);
    _address = qtText(address);
    _description = qtText(description);
    _version = qtText(version);
    _cameraNames.clear();
    // Names beyond the last row are dropped, because paint() would draw them below the grid.
    for (std::size_t i = 0; i < cameraNames.size() && i < static_cast<std::size_t>(kDvrRows); ++i) {
        _cameraNames.push_back(qtText(cameraNames[i]));
    }
    // Asked with each new site. With the right the operator gets buttons to switch the outputs,
    // without it just indicators.
    const bool switches = hasRemoteAlarmRight();
    for (int row = 0; row < kDvrRows; ++row) {
        // The button and the indicator of a row are made in the same pass, so checking one covers
        // both; before create() they are null.
        if (_alarmOutputs[row] != nullptr) {
            _alarmOutputs[row]->setVisible(switches);
            _indicators[static_cast<std::size_t>(Column::alarm)][row]->setVisible(!switches);
        }
    }
}

void DvrPanel::clearSiteInfo() {
    _siteName.clear();
    _address.clear();
    _description.clear();
    _version.clear();
    _cameraNames.clear();
    // With a count of zero, onEnable keeps the alarm cells disabled until updateAlarms brings a
    // new count.
    _alarmCount = 0;
}

void DvrPanel::updateVideoLoss(int count, std::uint32_t mask) {
    updateColumn(Column::videoLoss, count, mask);
}

void DvrPanel::updateSensors(int count, std::uint32_t mask) {
    updateColumn(Column::sensor, count, mask);
}

void DvrPanel::updateColumn(Column column, int count, std::uint32_t mask) {
    const ColumnStates states = columnStates(count, mask);
    for (int row = 0; row < kDvrRows; ++row) {
        // The cell is null before create(), and the update then has no effect.
        if (DvrStatusIndicator* cell = indicator(column, row)) {
            cell->setState(states[row]);
        }
    }
}

void DvrPanel::updateMotion(int count, std::uint32_t mask) {
    // The states now on show are collected first, because the motion rule works from the old
    // states as well as the new mask.
    ColumnStates before{};
    for (int row = 0; row < kDvrRows; ++row) {
        const DvrStatusIndicator* cell = indicator(Column::motion, row);
        before[row] = cell != nullptr ? cell->state() : IndicatorState::off;
    }
    const bool checked = _popupBox != nullptr && _popupBox->isChecked();
    // The namespace is needed: a plain updateMotion would find this method instead of the free
    // function.
    const MotionUpdate update = monitor::updateMotion(before, count, mask, _popupCamera, checked);
    for (int row = 0; row < kDvrRows; ++row) {
        if (DvrStatusIndicator* cell = indicator(Column::motion, row)) {
            cell->setState(update.states[row]);
        }
    }
    _popupCamera = update.popupCamera;
    // A negative camera means no pop-up. The message is posted, so the window handles it from its
    // loop after this update has finished.
    if (_popupCamera >= 0) {
        post(message(MainMessage::eventPopupSiteCamera), _popupCamera);
    }
}

void DvrPanel::updateAlarms(int count, std::uint32_t mask) {
    // Kept for onEnable, which needs the count when the panel is enabled again later.
    _alarmCount = clampRowCount(count);
    updateColumn(Column::alarm, count, mask);
    for (int row = 0; row < kDvrRows; ++row) {
        app::ImageCheckButton* button = _alarmOutputs[row];
        if (button == nullptr) {
            continue;
        }
        const bool present = row < _alarmCount;
        button->setEnabled(present);
        // Rows beyond the count are disabled but keep their last check state. With count 4 and
        // mask 5 (binary 101), rows 0 to 3 are enabled and rows 0 and 2 are checked.
        if (present) {
            button->setChecked((mask >> row & 1u) != 0);
        }
    }
}

void DvrPanel::onSetupChanged(int flags) {
    if ((flags & app::Setup::kLanguage) != 0) {
        retext();
        // The labels of the site lines are drawn by paint() and held by no widget, so new texts
        // show up there only after a repaint.
        update();
    }
}

void DvrPanel::retext() {
    // Stands for all the children, which createChildren makes together; before that there is
    // nothing to re-text.
    if (_reset == nullptr) {
        return;
    }
    for (std::size_t column = 0; column < _indicators.size(); ++column) {
        const QString tip = qtText(_parts.texts.getString(kColumnText[column]));
        for (DvrStatusIndicator* cell : _indicators[column]) {
            cell->setToolTip(tip);
        }
    }
    const QString alarmTip =
        qtText(_parts.texts.getString(kColumnText[static_cast<std::size_t>(Column::alarm)]));
    // The buttons lie over the alarm indicators, so they need the column's tooltip themselves.
    for (app::ImageCheckButton* button : _alarmOutputs) {
        button->setToolTip(alarmTip);
    }
    _reset->setToolTip(qtText(_parts.texts.getString("IDS_RESET_ALARMS")));
    _reload->setToolTip(qtText(_parts.texts.getString("IDS_RELOAD")));
    _popupBox->setText(qtText(_parts.texts.getString("IDS_EVENT_POPUP")));
}

void DvrPanel::paint(QPainter& painter) {
    const ToolPanelColors colors = ToolPanelColors::from(_parts.lnf);
    paintToolPanelBackground(painter, QRect(0, 0, width(), height()), colors);
    painter.save();
    painter.setPen(QPen(app::gdiColor(app::lookColor(_parts.lnf, ids::colors::kDvrGrid)), 1));
    // One line more than there are rows, to close the grid at the bottom: 16 rows take 17 lines.
    for (int line = 0; line <= kDvrRows; ++line) {
        const int y = kGridTop + kRowPitch * line;
        painter.drawLine(kGridLeft, y, kGridRight, y);
    }
    for (const int x : kGridColumns) {
        painter.drawLine(x, kGridTop, x, kGridBottom);
    }
    // Brings back the pen from before the grid, so the grid's color does not carry over into the
    // drawing below.
    painter.restore();
    const QFont* font = panelFont();
    paintSiteLines(painter,
                   siteLines(_parts.texts, {"IDS_SITE", "IDS_ADDRESS", "IDS_DESCRIPTION", "IDS_VERSION"},
                             {_siteName, _address, _description, _version}),
                   font, colors.text);
    for (std::size_t i = 0; i < _cameraNames.size(); ++i) {
        const QRect cell(kNameLeft, kGridTop + kRowPitch * static_cast<int>(i), kNameWidth, kNameHeight);
        // Camera numbers start at 1, so index 0 gives "1." and the name. The name is put in last,
        // so a percent sign in it is not taken for a place marker.
        app::drawText(painter, QStringLiteral("%1.%2").arg(i + 1).arg(_cameraNames[i]), cell, font,
                      colors.text, 0, 1);
    }
    paintChildren(painter, _children);
}

DvrStatusIndicator* DvrPanel::indicator(Column column, int row) const {
    // Guards the array access. For a valid row the result is null only before create().
    if (row < 0 || row >= kDvrRows) {
        return nullptr;
    }
    return _indicators[static_cast<std::size_t>(column)][row];
}

app::ImageCheckButton* DvrPanel::alarmOutput(int row) const {
    return row >= 0 && row < kDvrRows ? _alarmOutputs[row] : nullptr;
}

bool DvrPanel::event(QEvent* event) {
    // The type is fetched by a call and not a constant, so it is compared here; the cast below
    // relies on that comparison.
    if (event->type() == app::CommandEvent::eventType()) {
        onCommand(static_cast<app::CommandEvent*>(event)->id());
        return true;
    }
    return PaintableWnd::event(event);
}

void DvrPanel::paintEvent(QPaintEvent* /*event*/) {
    paintBuffered();
}

void DvrPanel::changeEvent(QEvent* event) {
    // The check box is the last child made, so once it exists onEnable may use the others without
    // null checks.
    if (event->type() == QEvent::EnabledChange && _popupBox != nullptr) {
        onEnable(isEnabled());
        return;
    }
    PaintableWnd::changeEvent(event);
}

void DvrPanel::onEnable(bool enabled) {
    const bool visible = isVisible();
    if (visible) {
        // Painting is held back while the many children change, so the panel is drawn once at the
        // end instead of piece by piece.
        setUpdatesEnabled(false);
        if (enabled) {
            // Asks for the status at once, since polling was paused while the panel was disabled.
            // The alarm count is read in the loop after this, so a count that changes during the
            // call is used.
            send(message(MainMessage::dvrStatusRequest), 0, 0);
        }
    }
    for (int row = 0; row < kDvrRows; ++row) {
        for (const Column column : {Column::videoLoss, Column::motion, Column::sensor}) {
            indicator(column, row)->setEnabled(enabled);
        }
        // An alarm cell also needs a row below the count: with 4 outputs, rows 0 to 3 are enabled
        // and the rest stay disabled.
        const bool alarm = enabled && row < _alarmCount;
        indicator(Column::alarm, row)->setEnabled(alarm);
        _alarmOutputs[row]->setEnabled(alarm);
    }
    // Resetting alarms takes the same right as switching them, so an enabled panel alone is not
    // enough.
    _reset->setEnabled(enabled && hasRemoteAlarmRight());
    _popupBox->setEnabled(enabled);
    if (visible) {
        setUpdatesEnabled(true);
        // Draws right away instead of waiting for the next paint event.
        repaint();
    }
    // A disabled panel reports the pop-up as off although the box keeps its tick; enabling the
    // panel reports the tick again.
    send(message(MainMessage::eventPopupEnable), enabled && _popupBox->isChecked() ? 1 : 0, 0);
}

void DvrPanel::timerEvent(QTimerEvent* event) {
    // Qt assigns its own timer ids, so the id is translated before comparing; other timers go on
    // to the base class.
    if (_poll != nullptr && _poll->idOf(event->timerId()) == kPollTimerId) {
        // Hidden or disabled panels skip the tick. The timer keeps running, so polling resumes at
        // the first tick after the panel is back.
        if (isVisible() && isEnabled()) {
            post(message(MainMessage::dvrStatusRequest), 0);
        }
        return;
    }
    PaintableWnd::timerEvent(event);
}

void DvrPanel::onCommand(int id) {
    // The id kFirstAlarmOutput + 2, for example, means row 2. The message carries the row and the
    // button's check state at this moment.
    if (id >= kFirstAlarmOutput && id < kFirstAlarmOutput + kDvrRows) {
        const int row = id - kFirstAlarmOutput;
        send(message(MainMessage::alarmCommand), row, _alarmOutputs[row]->isChecked() ? 1 : 0);
    } else if (id == kResetAlarms) {
        send(message(MainMessage::alarmReset), 0, 0);
    } else if (id == kReload) {
        // Posted like the timer's request, so the click is finished before the window handles it.
        post(message(MainMessage::dvrStatusRequest), 0);
    } else if (id == kEventPopup) {
        send(message(MainMessage::eventPopupEnable), _popupBox->isChecked() ? 1 : 0, 0);
    }
}

bool DvrPanel::hasRemoteAlarmRight() const {
    // An empty callback counts as no right. The bits are asked at each call, so a change of user
    // takes effect at the next check.
    return _parts.authority && (_parts.authority() & app::User::kRemoteAlarm) != 0;
}

void DvrPanel::send(std::uint32_t id, std::intptr_t wParam, std::intptr_t lParam) {
    sendToWindow(_parts.window, id, wParam, lParam);
}

void DvrPanel::post(std::uint32_t id, std::intptr_t wParam) {
    // Goes through the loop's queue, unlike send(), which hands the message to the window itself;
    // lParam is fixed at 0.
    _parts.loop.post(id, wParam, 0);
}

}  // namespace monitor
