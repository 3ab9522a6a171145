/*
 * Stands in for a main window's handlers in tests: an override appends its own name to one shared
 * list, so a test can check afterwards which events arrived and in what order. Overrides for plain
 * events ignore their arguments and go through record(). The three that take a notice struct also
 * store a copy of it in a list of its own, under the same lock as the name. One mutex guards the
 * four lists, and the getters hand out copies, so a test may read while other threads are still
 * delivering events.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "monitor/MainEventSink.h"

namespace monitor::testing {

// A main window's event handlers that record the name of each handler reached and keep the
// marshalled events' notices. Any thread may reach it.
class RecordingHandler : public IMainEventHandler {
public:
    // The parameters are unnamed because nothing reads them. A test can tell a click from a double
    // click or a right click by the recorded name, but it cannot see the values the event carried.
    void onCameraClicked(std::int16_t, std::int32_t, std::int32_t) override { record("onCameraClicked"); }
    void onCameraDblClicked(std::int16_t, std::int32_t, std::int32_t) override {
        record("onCameraDblClicked");
    }
    void onCameraRClicked(std::int16_t, std::int32_t, std::int32_t) override { record("onCameraRClicked"); }
    void onCameraRDblClicked(std::int16_t, std::int32_t, std::int32_t) override {
        record("onCameraRDblClicked");
    }
    void onCameraChanged(std::int16_t, std::int16_t) override { record("onCameraChanged"); }
    void onLayoutChanged(std::int32_t, std::int32_t) override { record("onLayoutChanged"); }
    void onLiveConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                         std::uint32_t) override {
        record("onLiveConnected");
    }
    void onLiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t, std::int32_t,
                            std::int32_t) override {
        record("onLiveDisconnected");
    }
    // The info pointer is neither read, stored nor released here, so ownership stays as it was
    // before the call, and a test may pass null.
    void onLiveSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                  velmora::ComRemoteSystemInfo*) override {
        record("onLiveSystemInfoReceived");
    }
    // The variant is dropped with the other arguments, so nothing here depends on how long it
    // lives after the call returns.
    void onLiveCameraInfoReceived(std::string_view, std::string_view, std::string_view,
                                  const velmora::Variant&) override {
        record("onLiveCameraInfoReceived");
    }
    void onLiveCameraTitleReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                   std::string_view) override {
        record("onLiveCameraTitleReceived");
    }
    void onLiveCameraStatusReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        record("onLiveCameraStatusReceived");
    }
    void onLiveCameraCovertReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        record("onLiveCameraCovertReceived");
    }
    void onLiveCameraPtzAvailableReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                          bool) override {
        record("onLiveCameraPtzAvailableReceived");
    }
    void onLiveCameraVoiceAvailableReceived(std::string_view, std::string_view, std::string_view,
                                            std::int16_t, bool) override {
        record("onLiveCameraVoiceAvailableReceived");
    }
    void onLiveVoiceTransmissionReady() override { record("onLiveVoiceTransmissionReady"); }
    void onLiveVoiceTransmissionStopped(std::int32_t) override { record("onLiveVoiceTransmissionStopped"); }
    // The parameter types are the same as those of onLiveConnected, so the recorded name is what
    // tells a playback connection from a live one. A swapped string here would still compile and
    // would mislead the tests that compare names.
    void onPlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                             std::uint32_t) override {
        record("onPlaybackConnected");
    }
    void onPlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                                std::int32_t, std::int32_t) override {
        record("onPlaybackDisconnected");
    }
    void onPlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                      velmora::ComRemoteSystemInfo*) override {
        record("onPlaybackSystemInfoReceived");
    }
    void onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                             const velmora::Variant&) override {
        record("onPlaybackRecordingCalendarReceived");
    }
    void onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant&) override {
        record("onPlaybackRecordingTimeSliceReceived");
    }
    // Both dates and the variant are ignored. A test that needs to check them has to keep them the
    // way the notice handlers further down keep theirs.
    void onPlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view,
                                                velmora::OleDate, velmora::OleDate,
                                                const velmora::Variant&) override {
        record("onPlaybackRecordingSectionListReceived");
    }
    void onPlaybackTimeChanged(std::string_view, std::string_view, std::string_view,
                               velmora::OleDate) override {
        record("onPlaybackTimeChanged");
    }
    void onPlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t) override {
        record("onPlaybackPaused");
    }
    void onPlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                         const velmora::Variant&) override {
        record("onPlaybackEventCalendarReceived");
    }
    void onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                     const velmora::Variant&) override {
        record("onPlaybackEventListReceived");
    }
    void onPlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                          const velmora::Variant&) override {
        record("onPlaybackTextInCalendarReceived");
    }
    void onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                      const velmora::Variant&) override {
        record("onPlaybackTextInListReceived");
    }
    void onPlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                       std::string_view) override {
        record("onPlaybackGPSSentenceReceived");
    }
    void onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                   std::int32_t) override {
        record("onPlaybackBackupCompleted");
    }
    void onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view, std::string_view,
                                  bool, bool) override {
        record("onPlaybackTextInReceived");
    }
    void onSetupConnected(std::string_view, std::string_view, std::string_view) override {
        record("onSetupConnected");
    }
    void onSetupDisconnected(std::string_view, std::string_view, std::string_view, std::int32_t,
                             std::int32_t) override {
        record("onSetupDisconnected");
    }
    void onUpgradeReadyReceived(std::string_view, std::int32_t, bool) override {
        record("onUpgradeReadyReceived");
    }
    void onUpgradeCompleted() override { record("onUpgradeCompleted"); }
    void onUpgradeFailed(std::int32_t, std::int32_t) override { record("onUpgradeFailed"); }
    void onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                       const velmora::Variant&) override {
        record("onPlaybackStorageListReceived");
    }
    void onPlaybackStorageChanged() override { record("onPlaybackStorageChanged"); }
    void onExportReceived(std::int16_t, std::int32_t) override { record("onExportReceived"); }
    void onImportReceived(std::int16_t) override { record("onImportReceived"); }
    // Locks by itself instead of calling record(), because std::mutex is not recursive and
    // record() would lock it a second time. Name and notice go in under one lock, so a reader that
    // finds the name in handled() also finds the notice in a later call to playStarted().
    void onPlaybackPlayStarted(const PlayStartedNotice& notice) override {
        std::lock_guard lock(_mutex);
        _handled.emplace_back("onPlaybackPlayStarted");
        _playStarted.push_back(notice);
    }
    // Keeps name and notice together as onPlaybackPlayStarted does. The notice comes in by
    // reference and push_back stores a copy, so the caller's object may go away once the handler
    // returns.
    void onPlaybackCameraTitleChanged(const CameraTitleNotice& notice) override {
        std::lock_guard lock(_mutex);
        _handled.emplace_back("onPlaybackCameraTitleChanged");
        _titles.push_back(notice);
    }
    // Appends every notice, even one equal to the last, so three progress events give three names
    // in _handled and three entries in _progress.
    void onPlaybackBackupProgress(const BackupProgressNotice& notice) override {
        std::lock_guard lock(_mutex);
        _handled.emplace_back("onPlaybackBackupProgress");
        _progress.push_back(notice);
    }

    // Returns a copy made while the lock is held. A reference would let the caller walk the vector
    // while another thread's emplace_back reallocates it.
    std::vector<std::string> handled() const {
        std::lock_guard lock(_mutex);
        return _handled;
    }
    // A snapshot under its own lock. Two getters called in a row are two separate moments, so an
    // event may land between them and show up in the second result but not in the first.
    std::vector<PlayStartedNotice> playStarted() const {
        std::lock_guard lock(_mutex);
        return _playStarted;
    }
    std::vector<CameraTitleNotice> titles() const {
        std::lock_guard lock(_mutex);
        return _titles;
    }
    // The notices stand in the order in which their handlers got the lock, which for a single
    // delivering thread is the order of delivery.
    std::vector<BackupProgressNotice> progress() const {
        std::lock_guard lock(_mutex);
        return _progress;
    }

private:
    // Shared by the handlers that keep nothing but their name. The caller must not hold _mutex, or
    // the thread would lock it twice. The text is copied into a std::string, and repeated names
    // are kept, so a test can count calls as well as look for them.
    void record(const char* name) {
        std::lock_guard lock(_mutex);
        _handled.emplace_back(name);
    }

    // Guards the four vectors below. It is mutable because the const getters have to lock it too.
    mutable std::mutex _mutex;
    // One entry per handler call across all events, never cleared, so a test that wants a fresh
    // list needs a new handler or has to remember the earlier size.
    std::vector<std::string> _handled;
    // Runs in step with the "onPlaybackPlayStarted" entries of _handled: the second such name
    // belongs to the notice at index 1, whatever other events lie between. _titles and _progress
    // pair with their own names in the same way.
    std::vector<PlayStartedNotice> _playStarted;
    std::vector<CameraTitleNotice> _titles;
    std::vector<BackupProgressNotice> _progress;
};

}  // namespace monitor::testing
