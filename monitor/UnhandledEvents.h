/*
 * Gives each event of the main window's sink a default body that drops the arguments and passes
 * the handler's own name to unhandled(). A derived window has to implement unhandled(), which is
 * pure virtual, and overrides just the handlers it has work for; an overridden handler no longer
 * reaches unhandled() unless it calls the base version. The names are string literals, so the view
 * handed over stays valid after the call. No event may arrive while the derived part is not yet
 * built or already destroyed, because unhandled() has no body at this level.
 */
#pragma once

#include <string_view>

#include "monitor/MainEventSink.h"

namespace monitor {

// The main window's handlers before their Parts land: each event reaches a handler that does
// nothing but name itself to unhandled(), so a window can show which events came. A window
// overrides a handler once its work is built. onPlaybackGPSSentenceReceived runs on the
// control's playback media thread, as the sink says.
class UnhandledEvents : public IMainEventHandler {
public:
    // The parameters are unnamed because their values are dropped here. A window that needs the
    // camera or the position must override the handler, as unhandled() gets the name alone.
    void onCameraClicked(std::int16_t, std::int32_t, std::int32_t) override { unhandled("onCameraClicked"); }
    // The literal is written by hand and nothing ties it to the method, so renaming a handler
    // means changing both.
    void onCameraDblClicked(std::int16_t, std::int32_t, std::int32_t) override {
        unhandled("onCameraDblClicked");
    }
    void onCameraChanged(std::int16_t, std::int16_t) override { unhandled("onCameraChanged"); }
    void onLayoutChanged(std::int32_t, std::int32_t) override { unhandled("onLayoutChanged"); }
    // The texts come as views that own nothing. An override that keeps one past the call must copy
    // it into a string of its own.
    void onLiveConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                         std::uint32_t) override {
        unhandled("onLiveConnected");
    }
    // The two numbers at the end are dropped too, so unhandled() cannot tell one disconnection
    // from another.
    void onLiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t, std::int32_t,
                            std::int32_t) override {
        unhandled("onLiveDisconnected");
    }
    // The pointer is neither read, kept nor released here, so this default changes nothing about
    // who owns the object.
    void onLiveSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                  velmora::ComRemoteSystemInfo*) override {
        unhandled("onLiveSystemInfoReceived");
    }
    // The variant is taken by reference and not copied, so its content is gone for the window once
    // this default returns.
    void onLiveCameraInfoReceived(std::string_view, std::string_view, std::string_view,
                                  const velmora::Variant&) override {
        unhandled("onLiveCameraInfoReceived");
    }
    void onLiveCameraTitleReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                   std::string_view) override {
        unhandled("onLiveCameraTitleReceived");
    }
    void onLiveCameraStatusReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        unhandled("onLiveCameraStatusReceived");
    }
    void onLiveCameraCovertReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                    std::int32_t) override {
        unhandled("onLiveCameraCovertReceived");
    }
    // True and false end in the same call, so unhandled() learns that an availability came but not
    // which one.
    void onLiveCameraPtzAvailableReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                          bool) override {
        unhandled("onLiveCameraPtzAvailableReceived");
    }
    void onLiveCameraVoiceAvailableReceived(std::string_view, std::string_view, std::string_view,
                                            std::int16_t, bool) override {
        unhandled("onLiveCameraVoiceAvailableReceived");
    }
    // With no parameters, the name carries the whole event and nothing is lost here.
    void onLiveVoiceTransmissionReady() override { unhandled("onLiveVoiceTransmissionReady"); }
    void onLiveVoiceTransmissionStopped(std::int32_t) override {
        unhandled("onLiveVoiceTransmissionStopped");
    }
    // Has the same parameter types as onLiveConnected. The compiler cannot notice a body written
    // under the wrong one of the two, so check the name when moving work between them.
    void onPlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                             std::uint32_t) override {
        unhandled("onPlaybackConnected");
    }
    void onPlaybackDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                                std::int32_t, std::int32_t) override {
        unhandled("onPlaybackDisconnected");
    }
    void onPlaybackSystemInfoReceived(std::string_view, std::string_view, std::string_view,
                                      velmora::ComRemoteSystemInfo*) override {
        unhandled("onPlaybackSystemInfoReceived");
    }
    void onPlaybackRecordingCalendarReceived(std::string_view, std::string_view, std::string_view,
                                             const velmora::Variant&) override {
        unhandled("onPlaybackRecordingCalendarReceived");
    }
    void onPlaybackRecordingTimeSliceReceived(std::string_view, std::string_view, std::string_view,
                                              const velmora::Variant&) override {
        unhandled("onPlaybackRecordingTimeSliceReceived");
    }
    // The two dates stand between the texts and the variant. An override must repeat this exact
    // parameter list, and the override keyword makes the compiler refuse one that differs.
    void onPlaybackRecordingSectionListReceived(std::string_view, std::string_view, std::string_view,
                                                velmora::OleDate, velmora::OleDate,
                                                const velmora::Variant&) override {
        unhandled("onPlaybackRecordingSectionListReceived");
    }
    void onPlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t) override {
        unhandled("onPlaybackPaused");
    }
    void onPlaybackEventCalendarReceived(std::string_view, std::string_view, std::string_view,
                                         const velmora::Variant&) override {
        unhandled("onPlaybackEventCalendarReceived");
    }
    // Shares its parameter types with onPlaybackTextInListReceived, so the name alone tells the
    // event list from the text-in list.
    void onPlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                     const velmora::Variant&) override {
        unhandled("onPlaybackEventListReceived");
    }
    void onPlaybackTextInCalendarReceived(std::string_view, std::string_view, std::string_view,
                                          const velmora::Variant&) override {
        unhandled("onPlaybackTextInCalendarReceived");
    }
    void onPlaybackTextInListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                      const velmora::Variant&) override {
        unhandled("onPlaybackTextInListReceived");
    }
    // The default calls unhandled() directly on the thread that delivers the event, with no
    // hand-over to another. An implementation of unhandled() must therefore cope with being called
    // off the UI thread, even at the same time as for another event, and must not touch widgets
    // directly.
    void onPlaybackGPSSentenceReceived(std::string_view, std::string_view, std::string_view, std::int16_t,
                                       std::string_view) override {
        unhandled("onPlaybackGPSSentenceReceived");
    }
    void onPlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                   std::int32_t) override {
        unhandled("onPlaybackBackupCompleted");
    }
    void onPlaybackTextInReceived(std::string_view, std::string_view, std::string_view, std::string_view,
                                  bool, bool) override {
        unhandled("onPlaybackTextInReceived");
    }
    void onSetupDisconnected(std::string_view, std::string_view, std::string_view, std::int32_t,
                             std::int32_t) override {
        unhandled("onSetupDisconnected");
    }
    // Carries one text instead of the three that most handlers here start with, so a body copied
    // from one of those will not fit.
    void onUpgradeReadyReceived(std::string_view, std::int32_t, bool) override {
        unhandled("onUpgradeReadyReceived");
    }
    void onUpgradeFailed(std::int32_t, std::int32_t) override { unhandled("onUpgradeFailed"); }
    void onPlaybackStorageListReceived(std::string_view, std::string_view, std::string_view,
                                       const velmora::Variant&) override {
        unhandled("onPlaybackStorageListReceived");
    }
    void onPlaybackStorageChanged() override { unhandled("onPlaybackStorageChanged"); }
    void onExportReceived(std::int16_t, std::int32_t) override { unhandled("onExportReceived"); }
    void onImportReceived(std::int16_t) override { unhandled("onImportReceived"); }
    // The notice arrives as one structure by const reference. An override may read it during the
    // call and should copy the fields it wants to keep.
    void onPlaybackPlayStarted(const PlayStartedNotice&) override { unhandled("onPlaybackPlayStarted"); }
    void onPlaybackCameraTitleChanged(const CameraTitleNotice&) override {
        unhandled("onPlaybackCameraTitleChanged");
    }
    // Nothing here counts or merges events, so an event that repeats gives one unhandled() call
    // each time. An implementation that writes a line per call should expect as many lines as
    // events.
    void onPlaybackBackupProgress(const BackupProgressNotice&) override {
        unhandled("onPlaybackBackupProgress");
    }

protected:
    // Told the name of each handler reached that has no work yet.
    virtual void unhandled(std::string_view handler) = 0;
};

}  // namespace monitor
