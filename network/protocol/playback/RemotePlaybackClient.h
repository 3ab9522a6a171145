#pragma once

#include <array>
#include <atomic>

#include "network/protocol/ChannelRecord.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "network/protocol/playback/PlaybackClientFacade.h"

namespace network {

// Plays a recorder's recordings over its playback port: the playback client whose service is
// the playback facade. It uses one session at a time, the one that connected last; requests
// while none is connected send nothing. The state machine's events on the dispatcher thread
// (frames, stop notices, storage changes) catch and trace what a send throws, so a failed
// request never ends the session.
class RemotePlaybackClient final : public PlaybackClient, public PlaybackClientFacade {
public:
    static constexpr int kSessions = 64;

    explicit RemotePlaybackClient(Dispatcher& dispatcher);
    ~RemotePlaybackClient() override;

    using PlaybackClient::start;
    void stop() override;

    // ---- PlaybackClient
    void startService() override;
    void stopService() override;
    void pause(const MediaPosition& position) override;
    void play(const PlayRequest& request) override;
    void jumpToPosition(const MediaPosition& position, std::uint64_t time) override;
    void jumpToEvent(const MediaPosition& position, foundation::BitMask32 mask) override;
    void jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, foundation::BitMask32 mask) override;
    void jumpToNearPosition(const MediaPosition& position, const foundation::DateTime& time, int value,
                            foundation::BitMask32 mask) override;
    int handle() const override { return _currentHandle.load(std::memory_order_acquire); }
    // The new session's handle, or -1 when no session or channel is free.
    int open(const std::string& host, std::uint16_t port, const std::string& user,
             const std::string& password) override;
    // Disconnects every session as asked by the user: reported with reason 301.
    void close() override;
    bool isOpen() const override;
    void requestRecordingCalendar() override;
    void requestTimeTable(const foundation::Interval& interval, foundation::BitMask32 mask) override;
    void requestSectionList(const foundation::Interval& interval, foundation::BitMask32 mask) override;
    void requestEventCalendar() override;
    void requestEventList(const EventListRequest& request) override;
    void requestEventListContinue(std::uint32_t count, bool forward) override;
    void requestTextInCalendar() override;
    void requestTextInList(const foundation::Interval& interval, const std::vector<std::string>& texts,
                           bool caseSensitive, std::uint32_t count) override;
    void requestTextInListContinue(std::uint32_t count, bool forward) override;
    void setPlaybackInterval(const foundation::Interval& interval) override;
    // A recorder too old for storage lists gets a list of one record storage, answered at once.
    void requestStorageList() override;
    // Product 204 has one storage: the change is answered at once and nothing is sent.
    void changeStorage(const std::string& name) override;

    ProductInfo productInfo() const;
    ChannelRecord& record(int slot) { return _records[static_cast<std::size_t>(slot)]; }
    // Whether a recorder of that version text answers storage lists: the first dotted part
    // above 1, or a second part of 2 or more. A text without a second part, or with parts that
    // are not numbers, does not.
    static bool supportsStorageList(const std::string& version);

    // ---- facade notifications (dispatcher's worker)
    void onDisconnected(int handle, const SessionEvent* event, void* attachment) override;
    void onConnected(int handle, void* attachment) override;
    void onLoginOk(int handle, const LoginResult& result) override;
    void onLoginFailed(int handle, const LoginResult& result) override;
    void onFin(int handle, const FinOption& fin) override;
    void onSystemInfo(int handle, const RemoteSystemInfo& info) override;
    void onProductInfo(int handle, const ProductInfo& info) override;
    void onRecordingCalendar(int handle, const std::vector<foundation::Date>& dates) override;
    void onTimeTable(int handle, const std::vector<TimeSlice>& slices) override;
    void onSectionList(int handle, const SectionList& list) override;
    void onMedia(int handle, const codec::MediaFrame& frame, bool positionFrame,
                 const MediaPosition& position) override;
    void onPlayStopped(int handle, int reason) override;
    void onCalendar(int handle, const std::vector<foundation::Date>& dates) override;
    void onEventList(int handle, const EventList& list) override;
    void onTextInFrame(int handle, const codec::TextInFrame& frame, bool positionFrame,
                       const MediaPosition& position) override;
    void onTextInList(int handle, const TextInList& list) override;
    void onStorageList(int handle, const RemoteStorageList& list) override;
    void onStorageChanged(int handle) override;

protected:
    void* attachmentForSlot(int slot, int handle) override {
        record(slot).bind(handle);
        return &record(slot);
    }

private:
    // Runs a send on the current session; nothing while none is connected.
    template <class Send>
    void onCurrent(Send&& send);

    std::atomic<int> _currentHandle{-1};
    std::atomic<bool> _textInCalendarPending{false};
    std::array<ChannelRecord, kSessions> _records;
    ProductInfo _productInfo GUARDED_BY(clientMutex());
};

}  // namespace network
