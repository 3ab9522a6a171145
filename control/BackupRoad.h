#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "control/BackupListener.h"
#include "control/BackupRoadContext.h"
#include "control/ControlServices.h"
#include "control/automation/OleDate.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "platform/UiLoop.h"

namespace velmora {

class BackupAgent;
class OndrelBackupAgent;
class PlaybackBackupClient;

// The control's backups: the agent of each format (the storage format and MP4) over the one
// playback client, the backup that runs, and the agents' listener, whose result the UI thread
// turns into PlaybackBackupCompleted. One backup at a time.
//
// Threads: the control's UI thread calls every member but the listener's and builds and ends
// the agents with the control's Init and Cleanup. The agents call the listener as
// IBackupListener says: started on the UI thread, progress and preview on the playback media
// thread, the result on the thread that delivers the stop notice (posted on to the UI thread).
class BackupRoad final : public IBackupListener {
public:
    // The backup's result, posted by the listener; lParam the vlmBackupResult.
    static constexpr std::uint32_t kBackupCompleted = platform::kWmUser + 10217;

    // Routes the completion message through the control, which outlives the road.
    explicit BackupRoad(IBackupRoadContext& control);
    ~BackupRoad() override;
    BackupRoad(const BackupRoad&) = delete;
    BackupRoad& operator=(const BackupRoad&) = delete;

    // The UI thread, asserted in a debug build, down to endNow.
    // Init: the agents from the control's services; the storage format's is the one in use.
    void makeAgents();
    // Cleanup: the agents go (a running backup was ended before with endNow).
    void dropAgents();

    // StartBackup: a backup of the format type over the playback client in use, unless one
    // runs or the type is unknown.
    void start(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
               std::uint32_t channelMask, bool preview);
    // CancelBackup: the running backup stops; its completion reports the cancel.
    void cancel();
    // Ends a running backup that no stop notice will end (its session lost, or Cleanup) and tells
    // the host at once with result (a vlmBackupResult); nothing when no backup runs.
    void endNow(std::int32_t result);
    // Whether the last backup went through the client (a session's loss ends it there). The UI
    // thread.
    bool runsThrough(const network::PlaybackClient* client) const;
    // The agent in use; null before Init and after Cleanup. Any thread while the agents live.
    BackupAgent* agent() { return _agent; }

    // --- IBackupListener
    // The UI thread (asserted), from start.
    void onBackupStarted() override;
    // The thread that read the section list; any thread, it reads nothing of the road.
    std::uint32_t firstItemValue(const std::vector<std::uint32_t>& sections) override;
    // Any thread: they post the result to the UI loop (the stop notice's thread, or the UI
    // thread when a start fails).
    void onBackupSucceeded() override;
    void onBackupFailed(int code) override;
    // The playback media thread. The preview draws the frame in the tile of its camera with the
    // playback road's decoder of that tile.
    void onBackupProgress(int percent) override;
    bool onBackupPreview(const codec::MediaFrame& frame) override;

private:
    // The longest the start waits for the stop notice of the play the operator watched.
    static constexpr std::uint32_t kWatchedPlayEndMs = 5000;

    // Stops the play the operator watched and waits (pumping, at most kWatchedPlayEndMs) until
    // its stop notice is delivered. False when the control went away meanwhile (the host
    // released it from a handler): nothing of it may be touched then.
    bool stopWatchedPlay(network::PlaybackClient& client);
    // The message of kBackupCompleted: back to where the operator was, then the host hears.
    void completed(int result);

    IBackupRoadContext& _control;
    Owned<OndrelBackupAgent> _ondrelAgent;
    Owned<BackupAgent> _mp4Agent;
    BackupAgent* _agent = nullptr;  // not owned
    // The agents' road to the playback client of the last start.
    std::unique_ptr<PlaybackBackupClient> _client;
};

}  // namespace velmora
