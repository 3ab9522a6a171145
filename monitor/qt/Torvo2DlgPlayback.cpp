// The main window's side of the playback road: the search panels and the saving dialog made
// as the window's children, the control's playback events handed to the road (MainPlaybackRoad)
// after the connection's bookkeeping the window keeps for every session, and the road's window
// (the buttons, the storage and backup menus, the screen under a search panel). Every function
// runs on the UI thread, but onPlaybackGPSSentenceReceived; the control's media-thread events
// reach here through the sink's posts.
#include <QPoint>
#include <array>
#include <string>

#include "app/SystemLogger.h"
#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "monitor/ControlSettings.h"
#include "monitor/LiveNotices.h"
#include "monitor/PanelUpdates.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgRoads.h"
#include "monitor/qt/Torvo2DlgShared.h"
#include "seams/LocalStorages.h"

namespace monitor {

// ---- the panels

void Torvo2Dlg::createSearchPanels() {
    // Makes the three search panels and the saving dialog and gives them to the playback road,
    // which must exist by now. The panels start hidden and appear when a search is opened.
    IPanelFactory& factory = _seams.panels;
    HostedPanel<ICalendarSearchPanel> calendar = factory.createCalendarSearchPanel(this, _loop);
    HostedPanel<IEventSearchPanel> event = factory.createEventSearchPanel(this, _loop);
    HostedPanel<ITextInSearchPanel> textIn = factory.createTextInSearchPanel(this, _loop);
    for (QWidget* panel : {calendar.widget, event.widget, textIn.widget}) {
        // The factory may return a panel without a widget, so each is checked.
        if (panel != nullptr) {
            panel->hide();
        }
    }
    // The saving dialog gets the control's view as its parent, unlike the search panels, which get
    // the window.
    _playbackRoad->setPanels(calendar, event, textIn, factory.createSavingDialog(_controlView, _loop));
}

// The position in the array is the panel's number: showOnlySearchPanel indexes it with the
// constants from kCalendarPanel to kTextInPanel.
std::array<QWidget*, 3> Torvo2Dlg::searchPanelWidgets() const {
    return _playbackRoad->searchPanelWidgets();
}

void Torvo2Dlg::applyPlaybackCommand(std::uint32_t command) {
    _playbackRoad->applyPlaybackCommand(command);
}

// The connection dialog's source of local storages as well, through runConnectionDialog. Without a
// control the list is left as it came, so the caller sees no storages and no error.
void Torvo2Dlg::getLocalStorageInfos(std::string_view path,
                                     std::vector<velmora::Ref<velmora::ComObject>>& list) {
    if (_control == nullptr) {
        return;
    }
    appendLocalStorageObjects(_control->GetLocalStorageInfo(path), list);
}

// ---- the playback session's events

void Torvo2Dlg::onPlaybackConnected(std::string_view siteName, std::string_view /*address*/,
                                    std::string_view siteID, std::uint32_t siteData,
                                    std::uint32_t siteCameraMask) {
    // Without a control the connection is ignored altogether, log entry included.
    if (_control == nullptr) {
        return;
    }
    app::SystemLogger::getInstance().log(app::SystemLog::kInformation, app::SystemLog::kConnection, siteName);
    takeSystemInfo(siteID);
    setConnectionState(ConnectionState::connected);
    setSiteMask(siteID, siteData, siteCameraMask, false);
    // Told last, so that the road finds the system information, the connection state and the
    // site's mask already in place.
    _playbackRoad->onConnected();
}

void Torvo2Dlg::onPlaybackDisconnected(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                       std::int32_t error) {
    // Done before the check for a control, so the site's information is dropped even when the rest
    // cannot run.
    forgetSystemInfo(siteID);
    if (_control == nullptr) {
        return;
    }
    _playbackRoad->onDisconnected();
    // A mask of 0 takes back the one set on connecting. The login is kept, and askLoginAgain below
    // deals with a refused one.
    setSiteMask(siteID, siteData, 0, false);
    // Asks about the current camera and not about the lost site, because that camera may belong to
    // another site which is still connected.
    _panelUpdates->updateTextInPanel(_control->Connected(_control->Camera()));
    reportDisconnection(siteName, address, reason, error);
    // Only the last session to go changes the state. With two sites connected, losing one leaves
    // the state alone, and so does a connection still being made.
    if (!_control->ConnectingAny() && !_control->ConnectedAny()) {
        setConnectionState(ConnectionState::disconnected);
    }
    // Comes after the loss has been reported and the state settled, and only for reasons that
    // isLoginRefusal counts as a refusal.
    if (isLoginRefusal(reason)) {
        askLoginAgain(siteID, false);
    }
}

// Both roads need the information: the live road's handler gets it first, then the playback road.
// The latter takes a reference, so a null is dropped before either is called.
void Torvo2Dlg::onPlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    if (info == nullptr) {
        return;
    }
    onLiveSystemInfoReceived(siteName, address, siteID, info);
    _playbackRoad->onSystemInfo(*info);
}

// The site's name, address and id are not passed on, here or in the events below that leave those
// parameters unnamed. The playback road gets only the data and cannot tell from the call which
// site sent it.
void Torvo2Dlg::onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                    const velmora::Variant& dates) {
    _playbackRoad->onRecordingCalendar(dates);
}

void Torvo2Dlg::onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                                     const velmora::Variant& timeSlices) {
    _playbackRoad->onRecordingTimeSlices(timeSlices);
}

void Torvo2Dlg::onPlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view,
                                                       velmora::OleDate from, velmora::OleDate to,
                                                       const velmora::Variant& sections) {
    _playbackRoad->onRecordingSections(from, to, sections);
}

void Torvo2Dlg::onPlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) {
    _playbackRoad->onPaused(reason);
}

void Torvo2Dlg::onPlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                const velmora::Variant& dates) {
    _playbackRoad->onEventCalendar(dates);
}

void Torvo2Dlg::onPlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                                 const velmora::Variant& dates) {
    _playbackRoad->onTextInCalendar(dates);
}

void Torvo2Dlg::onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view,
                                            bool hasPrevious, bool hasNext, const velmora::Variant& events) {
    _playbackRoad->onEventList(hasPrevious, hasNext, events);
}

void Torvo2Dlg::onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view,
                                             bool hasPrevious, bool hasNext, const velmora::Variant& items) {
    _playbackRoad->onTextInList(hasPrevious, hasNext, items);
}

void Torvo2Dlg::onPlaybackPlayStarted(const PlayStartedNotice& notice) {
    _playbackRoad->onPlayStarted(notice);
}

// Must stay free of widgets and of the window's other state, which belong to the UI thread. The
// one thing used is the panel pointer, so that must not change while playback can still deliver
// sentences.
void Torvo2Dlg::onPlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view,
                                              std::int16_t /*camera*/, std::string_view sentence) {
    // The control's playback media thread: the map panel posts the sentence to its own thread.
    if (_gpsPanel) {
        _gpsPanel->postSentence(sentence);
    }
}

void Torvo2Dlg::onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view,
                                         std::string_view text, bool transactionStart, bool transactionEnd) {
    _playbackRoad->onTextIn(text, transactionStart, transactionEnd);
}

void Torvo2Dlg::onPlaybackCameraTitleChanged(const CameraTitleNotice& notice) {
    _playbackRoad->onCameraTitleChanged(notice);
}

void Torvo2Dlg::onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant& storages) {
    _playbackRoad->onStorageList(storages);
}

void Torvo2Dlg::onPlaybackStorageChanged() {
    _playbackRoad->onStorageChanged();
}

void Torvo2Dlg::onPlaybackBackupProgress(const BackupProgressNotice& notice) {
    _playbackRoad->onBackupProgress(notice);
}

void Torvo2Dlg::onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                          std::int32_t result) {
    _playbackRoad->onBackupCompleted(result);
}

// ---- the road's window

void Torvo2Dlg::PlaybackWindow::allowBackupButton(bool allowed) {
    // The settings may be absent when the road calls, and the request is then dropped, not kept
    // for later. updateTextInPanel does the same without its panel updates.
    if (_window._settings != nullptr) {
        _window._settings->enableBackupButton(allowed);
    }
}

void Torvo2Dlg::PlaybackWindow::updateTextInPanel(bool active) {
    if (_window._panelUpdates != nullptr) {
        _window._panelUpdates->updateTextInPanel(active);
    }
}

// Clears the way for one search panel: asked for kCalendarPanel, it hides the event and text-in
// panels. It does not show the chosen panel, which is left to the caller.
void Torvo2Dlg::PlaybackWindow::showOnlySearchPanel(int panel) {
    if (_window._controlView != nullptr) {
        // A disabled widget gets no mouse or keyboard input, so the view cannot be worked while a
        // search is open. Nothing here enables it again.
        _window._controlView->setEnabled(false);
    }
    const std::array<QWidget*, 3> widgets = _window.searchPanelWidgets();
    for (int other = kCalendarPanel; other <= kTextInPanel; ++other) {
        if (other != panel && widgets.at(static_cast<std::size_t>(other)) != nullptr) {
            widgets.at(static_cast<std::size_t>(other))->hide();
        }
    }
}

// Rebuilds the menu from nothing, so texts and states set earlier are lost and
// setStorageMenuStates has to follow if states are wanted.
void Torvo2Dlg::PlaybackWindow::setStorageMenu(const std::vector<std::string>& items) {
    app::PopupMenu* menu = _window._storageMenu.get();
    if (menu == nullptr) {
        return;
    }
    menu->clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The item's id is its position, so three storages get 0, 1 and 2. retextStorageMenu and
        // setStorageMenuStates count on this when they look items up by index.
        menu->addItem(QString::fromStdString(items[i]), static_cast<int>(i));
    }
}

// Changes the texts in place and keeps each item's id and flags, which setStorageMenu would not.
// Texts beyond the menu's last item find no item and are skipped, and items beyond the last text
// keep theirs.
void Torvo2Dlg::PlaybackWindow::retextStorageMenu(const std::vector<std::string>& items) {
    app::PopupMenu* menu = _window._storageMenu.get();
    if (menu == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (app::PopupMenuItem* item = menu->getItem(static_cast<int>(i), true)) {
            item->text = QString::fromStdString(items[i]);
        }
    }
}

void Torvo2Dlg::PlaybackWindow::setStorageMenuStates(const std::vector<int>& states) {
    app::PopupMenu* menu = _window._storageMenu.get();
    if (menu == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (app::PopupMenuItem* item = menu->getItem(static_cast<int>(i), true)) {
            // Replaces the flags as a whole; none of the earlier ones are kept.
            item->flags = states[i];
        }
    }
}

// Opens the menu of a button and gives back what the menu's track returns. The result is -1 when
// the menu or the button is missing, which cannot be mistaken for a storage, as their ids start at
// 0.
int Torvo2Dlg::PlaybackWindow::trackMenu(Command button) {
    // Any command other than storage gets the save menu, so a further button with a menu of its
    // own needs its own case here.
    app::PopupMenu* menu = button == Command::storage ? _window._storageMenu.get() : _window._saveMenu.get();
    const app::ImageButton* below = _window.button(cmd(button));
    if (menu == nullptr || below == nullptr) {
        return -1;
    }
    // The menu's top-left corner at the button's bottom-right one.
    static constexpr int kMenuBelowRight = 0x11;
    // The menu is placed in screen coordinates, hence the mapping. For a button of 80 by 24 whose
    // top-left corner is at 100, 200 on the screen, the corner comes out at 180, 224.
    const QPoint corner = below->mapToGlobal(QPoint(below->width(), below->height()));
    return menu->track(corner.x(), corner.y(), kMenuBelowRight);
}

// A new dialog for each request, with the window as its parent; the caller owns it and ends it by
// letting the pointer go.
std::unique_ptr<IGotoTimeDialog> Torvo2Dlg::PlaybackWindow::makeGotoTimeDialog(const foundation::Date& day) {
    return _window._seams.panels.createGotoTimeDialog(&_window, day);
}

}  // namespace monitor
