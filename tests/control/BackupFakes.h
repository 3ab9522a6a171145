/*
 * Fakes for the surroundings of a backup agent: the playback client it takes over, the output it
 * writes and the control it reports to. The client sends no media by itself; it stores the
 * listener it is given, and a test plays the recorder by calling that listener. Frames written by
 * the output become lines with their ids, and reports to the control become lines of a log, so a
 * run is checked by comparing lists. Counters and recorded lists that are locked or atomic can be
 * read while an agent works on its own thread; the plain switches are to be set before it starts.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "control/BackupAgent.h"
#include "control/BackupListener.h"
#include "foundation/File.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "tests/support/LineLog.h"

// The client's own listener, which nothing reaches while an agent has taken the client over but
// the stop notices of its own requests, which it counts.
class IdlePlaybackListener : public network::IPlaybackListener {
public:
    void sectionListReceived(int, foundation::BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int, const codec::MediaFrame&) override {}
    void textInReceived(int, const codec::TextInFrame&) override {}
    // Keeps the reasons in order of arrival, so the size of the list is the number of notices.
    void playbackStopped(int, int reason) override { stopReasons.push_back(reason); }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, foundation::BitMask32) override {}

    std::vector<int> stopReasons;
};

// A playback client that only records what the agent asks of it.
class FakeBackupClient : public velmora::IBackupClient {
public:
    network::IPlaybackListener* listener() const override { return _listener.load(); }
    // Stores the pointer just as handBackListener does, but counts separately, so a test can tell
    // by which of the two calls the listener was changed.
    void setListener(network::IPlaybackListener* listener) override {
        _listener.store(listener);
        ++setListenerCalls;
    }
    void handBackListener(network::IPlaybackListener* listener) override {
        _listener.store(listener);
        ++handBacks;
    }
    void requestSectionList(const foundation::Interval&, foundation::BitMask32) override {
        ++sectionRequests;
    }
    // Returns the number the test has put into noticesGiven; the call itself does not raise it.
    std::uint32_t requestPlay(const network::PlayRequest& request) override {
        std::lock_guard lock(_mutex);
        plays.push_back(request);
        return noticesGiven.load();
    }
    std::uint32_t stopNoticeInDelivery() const override { return noticeInDelivery.load(); }
    void requestStop() override { ++stops; }
    network::MediaPosition lastPosition() const override { return position; }
    std::uint64_t lastMediaId() const override { return mediaId; }

    std::vector<network::PlayRequest> playRequests() const {
        std::lock_guard lock(_mutex);
        return plays;
    }

    // Neither value changes by itself, so an agent that notes where the client was must come up
    // with exactly these.
    network::MediaPosition position{7, 8, 9};
    std::uint64_t mediaId = 0x123456789;
    std::atomic<int> setListenerCalls{0};
    std::atomic<int> handBacks{0};
    std::atomic<int> sectionRequests{0};
    std::atomic<int> stops{0};
    // Stop notices numbered as the real client numbers them; 0: not numbered.
    std::atomic<std::uint32_t> noticesGiven{0};
    std::atomic<std::uint32_t> noticeInDelivery{0};

private:
    std::atomic<network::IPlaybackListener*> _listener{nullptr};
    mutable std::mutex _mutex;
    std::vector<network::PlayRequest> plays;
};

// The control's side: every report as a line.
class RecordingBackupListener : public velmora::IBackupListener, public testsupport::LineLog {
public:
    void onBackupStarted() override { add("started"); }
    // The call is logged in both cases. Without chooseZero the list must not be empty, as its
    // first element is read.
    std::uint32_t firstItemValue(const std::vector<std::uint32_t>& sections) override {
        add("choose");
        return chooseZero ? 0 : sections.front();
    }
    void onBackupSucceeded() override { add("succeeded"); }
    void onBackupFailed(int code) override { add("failed " + std::to_string(code)); }
    void onBackupProgress(int percent) override { add("progress " + std::to_string(percent)); }
    bool onBackupPreview(const codec::MediaFrame& frame) override {
        add("preview " + std::to_string(frame.id()));
        return true;
    }

    // The results only (succeeded, failed n).
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        // rfind with start 0 matches at the beginning of the line alone: "failed 3" is kept,
        // "progress 50" is dropped.
        for (const auto& line : lines()) {
            if (line == "succeeded" || line.rfind("failed", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    bool chooseZero = false;
};

// An output that writes each frame's id as a line into its file, and fails where told.
class LineOutputAgent : public velmora::BackupAgent {
public:
    // A told failure returns before the file is touched, so none is created at the path.
    bool open(const std::string& path) override {
        if (failOpen) {
            setFailureCode(kWriteFail);
            return false;
        }
        _file.open(path.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        return true;
    }
    // A frame with id 12 becomes the line "12". A refused frame reaches neither the file nor
    // writtenIds, and it reports writeCode, which a test can change.
    bool write(const codec::MediaFrame& frame) override {
        if (failWrite) {
            setFailureCode(writeCode);
            return false;
        }
        const std::string line = std::to_string(frame.id()) + "\n";
        _file.write(line.data(), line.size());
        std::lock_guard lock(_mutex);
        written.push_back(frame.id());
        return true;
    }
    // Fails without setting a failure code, unlike open and write.
    bool writeTextIn(const codec::TextInFrame&) override { return !failTextIn; }
    // Closes the file first, so a told failure still leaves the lines written so far on disk in a
    // closed file.
    bool finish() override {
        _file.close();
        return !failFinish;
    }
    // Closes but does not delete: removing an unfinished file is not done by this output.
    void abort() override {
        _file.close();
        ++aborts;
    }

    std::vector<std::uint64_t> writtenIds() const {
        std::lock_guard lock(_mutex);
        return written;
    }

    bool failOpen = false;
    bool failWrite = false;
    bool failTextIn = false;
    bool failFinish = false;
    int writeCode = kWriteFail;
    std::atomic<int> aborts{0};

private:
    foundation::File _file;
    mutable std::mutex _mutex;
    std::vector<std::uint64_t> written;
};
