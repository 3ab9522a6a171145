/*
 * Lets the user pick a day, event types and cameras, turns button presses into notice codes for
 * the parent, and shows the rows given to setEvents. A change of the date box runs applyDateRule,
 * which enables the other boxes; that and a click on a check box both lead to updateSearchButton,
 * which decides whether a search may start. The two masks are computed from the boxes' marks when
 * asked for. create must come first, as it gives the controls their places, texts and ids.
 */
#include "dialogs/qt/EventSearchPanel.h"

#include <QPainter>

#include "app/AppConstants.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "dialogs/qt/PanelLook.h"
#include "dialogs/qt/ResultPanelParts.h"

namespace dialogs {

namespace images = app::lnf_ids::images;
namespace colors = app::lnf_ids::colors;

namespace {

// Entry i places _types[i], while typeBox picks a box by the enum's value, so the table has to
// follow the enum's order. The columns are 105 apart for boxes 104 wide.
struct TypePlace {
    EventType type;
    int x;
    int y;
    const char* key;
};
// In the boxes' id order: sensor, motion, video loss, text-in, G-sensor, panic.
constexpr std::array<TypePlace, kEventTypes> kTypePlaces{{
    {EventType::sensor, 36, 97, "IDS_SENSOR"},
    {EventType::motion, 141, 97, "IDS_MOTION"},
    {EventType::videoLoss, 36, 119, "IDS_VIDEO_LOSS"},
    {EventType::textIn, 141, 119, "IDS_TEXT_IN"},
    {EventType::gSensor, 246, 119, "IDS_GSENSOR"},
    {EventType::panic, 246, 97, "IDS_PANIC"},
}};

// Image slot n takes the id kDvrEventPopupFirst + n, so those ids must follow one another without
// a gap. create builds the style once and uses it for all the check boxes.
app::LnfStyle checkBoxStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    for (int key = 0; key < images::kDvrEventPopupCount; ++key) {
        style.image(key) = lookImage(lnf, images::kDvrEventPopupFirst + key);
    }
    style.color(8) = lookColour(lnf, colors::kSearchCheckBoxBackground);
    for (int key : {9, 10, 11}) {
        style.color(key) = lookColour(lnf, colors::kPanelCheckBoxText);
    }
    style.color(12) = lookColour(lnf, colors::kPanelCheckBoxText + 1);
    style.font(13) = regularFont();
    return style;
}

}  // namespace

// The base receives the eventJump code along with the ids of the list and its tools, so onCommand
// has no case for it.
EventSearchPanel::EventSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf,
                                   const app::StringTable& texts, app::Setup& setup, bool gSensorEvents)
    : ResultSearchPanelOf(loop, lnf, texts, setup, kCloseBit,
                          {kResultListId, kNextId, kPreviousId, kReloadId,
                           static_cast<int>(monitor::SearchNotifyCode::eventJump)}),
      _gSensorEvents(gSensorEvents) {}

EventSearchPanel::~EventSearchPanel() = default;

void EventSearchPanel::create(int x, int y, int width, int height, QWidget* parent, int id) {
    SearchPanel::create(x, y, width, height, parent, id);
    createResultParts(lnf() != nullptr ? lnf()->getImageList(app::lnf_ids::image_lists::kEventIcons)
                                       : nullptr);
    _search.create(282, 243, this, kSearchId, buttonStyle(images::kSearchFirst));
    addChild(&_search);
    const app::LnfStyle boxes = checkBoxStyle(lnf());
    _all.create(36, 159, 69, 15, this, kAllBoxId, boxes);
    addChild(&_all);
    // Four cameras to a row: camera 6 goes to x 152, y 181 with id 518. Camera 16 gets id 528, the
    // last before the type boxes at 529.
    for (int n = 1; n <= kEventCameraBoxes; ++n) {
        app::ImageCheckBox& box = cameraBox(n);
        box.create(110 + 42 * ((n - 1) % 4), 159 + 22 * ((n - 1) / 4), 40, 15, this, kAllBoxId + n, boxes);
        box.setText(QString::number(n));
        addChild(&box);
    }
    for (std::size_t i = 0; i < kTypePlaces.size(); ++i) {
        app::ImageCheckBox& box = _types[i];
        box.create(kTypePlaces[i].x, kTypePlaces[i].y, 104, 15, this, kFirstTypeBoxId + static_cast<int>(i),
                   boxes);
        addChild(&box);
    }
    typeBox(EventType::gSensor).setVisible(_gSensorEvents);
    reset(false);
    _cameraCount = 0;
    applyDateRule();
    retext();
}

// The camera boxes are left out because their texts are plain numbers, the same in every language.
void EventSearchPanel::retext() {
    _all.setText(text("IDS_ALL"));
    for (std::size_t i = 0; i < kTypePlaces.size(); ++i) {
        _types[i].setText(text(kTypePlaces[i].key));
    }
    retextResultTools();
}

// The loops take away the enabled state, not the marks; applyDateRule decides the state anew when
// the date changes.
void EventSearchPanel::reset(bool reloadEnabled) {
    resetResults(reloadEnabled);
    dateBox().setEnabled(false);
    for (app::ImageCheckBox& box : _types) {
        box.setEnabled(false);
    }
    for (app::ImageCheckBox& box : _cameras) {
        box.setEnabled(false);
    }
    _all.setEnabled(false);
    _search.setEnabled(false);
}

// Only keeps the number; the boxes take it up when applyDateRule next runs.
void EventSearchPanel::setCameraCount(int count) {
    _cameraCount = count;
}

// Row texts are written with the date and time formats in force at this call, and the order of the
// entries is kept.
void EventSearchPanel::setEvents(std::vector<monitor::EventEntry> entries, bool enableNext,
                                 bool enablePrevious) {
    const app::AppConstants& constants = app::AppConstants::getInstance();
    std::vector<ResultRow> rows;
    rows.reserve(entries.size());
    for (const monitor::EventEntry& entry : entries) {
        rows.push_back(
            {QString::fromStdString(eventRowText(entry, constants.dateFormat, constants.timeFormat)),
             entry.time, entry.icon});
    }
    showRows(std::move(rows), enableNext, enablePrevious);
}

// Index 0 is camera 1. A mark counts whether or not its box is enabled.
std::array<bool, kEventCameraBoxes> EventSearchPanel::camerasChecked() const {
    std::array<bool, kEventCameraBoxes> checked{};
    for (std::size_t i = 0; i < checked.size(); ++i) {
        checked[i] = _cameras[i].isChecked();
    }
    return checked;
}

std::array<bool, kEventTypes> EventSearchPanel::typesChecked() const {
    std::array<bool, kEventTypes> checked{};
    for (std::size_t i = 0; i < checked.size(); ++i) {
        checked[i] = _types[i].isChecked();
    }
    return checked;
}

std::uint32_t EventSearchPanel::getChannelMask() const {
    return channelMaskOf(camerasChecked());
}

std::uint32_t EventSearchPanel::getEventMask() const {
    return eventMaskOf(typesChecked());
}

void EventSearchPanel::applyDateRule() {
    const EventBoxesEnabled enabled =
        eventBoxesEnabled(dateBox().selected() >= 0, _cameraCount, _gSensorEvents);
    for (std::size_t i = 0; i < _types.size(); ++i) {
        _types[i].setEnabled(enabled.types[i]);
    }
    for (std::size_t i = 0; i < _cameras.size(); ++i) {
        _cameras[i].setEnabled(enabled.cameras[i]);
    }
    _all.setEnabled(enabled.all);
    // The button depends on the date as well, so it is decided again along with the boxes.
    updateSearchButton();
}

void EventSearchPanel::updateSearchButton() {
    _search.setEnabled(eventSearchEnabled(dateBox().selected() >= 0, camerasChecked(), typesChecked()));
}

void EventSearchPanel::onCommand(int id) {
    switch (id) {
        case kSearchId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::eventSearch));
            return;
        case kNextId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::eventNext));
            return;
        case kPreviousId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::eventPrevious));
            return;
        case kReloadId:
            notifyParent(static_cast<int>(monitor::SearchNotifyCode::eventReload));
            return;
        default:
            break;
    }
    if (id == kAllBoxId) {
        // Every camera box follows, the disabled ones too.
        for (app::ImageCheckBox& box : _cameras) {
            // Boxes that already have the wanted mark are skipped, which saves their repaint.
            if (box.isChecked() != _all.isChecked()) {
                box.setChecked(_all.isChecked());
                box.update();
            }
        }
    }
    // The range 512 to 534 covers the all box, the cameras and the types, so a click on the all
    // box first copies its mark and then gets here too.
    if (id >= kAllBoxId && id <= kLastTypeBoxId) {
        updateSearchButton();
    }
}

void EventSearchPanel::onChildNotify(int id, int code) {
    // The base looks at the notice first; what it handles goes no further.
    if (onResultNotify(id, code)) {
        return;
    }
    if (id == kDateBoxId && code == app::NotifyEvent::changed) {
        applyDateRule();
    }
}

void EventSearchPanel::paintTexts(QPainter& painter) {
    if (!isCreated()) {
        return;
    }
    paintHeader(painter, text("IDS_EVENT_SEARCH_TITLE"));
    // The labels at 83 and 145 stand 14 above the first row of their boxes at 97 and 159, so label
    // and boxes have to move together.
    paintSectionLabel(painter, lnf(), text("IDS_EVENT_TYPE"), 83);
    paintSectionLabel(painter, lnf(), text("IDS_CAMERA"), 145);
}

}  // namespace dialogs
