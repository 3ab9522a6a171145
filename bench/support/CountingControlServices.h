#pragma once

// The control's headless services for the playback benchmarks: the real decoders, each wrapped
// to count the pictures it gave, on an offscreen view and the caller's loop; and the host's
// sink that counts the playback events a bench waits on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include <QSize>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/HeadlessControl.h"
#include "control/Velmora.h"
#include "platform/UiLoop.h"

namespace bench {

// The real decoder of a tile, counting the pictures it gave.
class CountingDecoder final : public codec::IVideoDecoder {
public:
    CountingDecoder(std::unique_ptr<codec::IVideoDecoder> real, std::atomic<std::int64_t>& pictures)
        : _real(std::move(real)), _pictures(pictures) {}
    void init() override { _real->init(); }
    void cleanup() override { _real->cleanup(); }
    bool decodeVideo(const codec::MediaFrame& frame, bool keep, codec::VideoPlanes& planes,
                     std::span<std::uint8_t> work) override {
        const bool decoded = _real->decodeVideo(frame, keep, planes, work);
        if (decoded)
            _pictures.fetch_add(1, std::memory_order_relaxed);
        return decoded;
    }
    bool verify(const codec::MediaFrame& frame, std::span<std::uint8_t> work) override {
        return _real->verify(frame, work);
    }

private:
    std::unique_ptr<codec::IVideoDecoder> _real;
    std::atomic<std::int64_t>& _pictures;
};

class CountingAdapter final : public codec::CodecAdapter {
public:
    explicit CountingAdapter(std::atomic<std::int64_t>& pictures) : _pictures(pictures) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo& info) override {
        auto real = codec::CodecAdapter::createVideoDecoder(info);
        return real ? std::make_unique<CountingDecoder>(std::move(real), _pictures) : nullptr;
    }

private:
    std::atomic<std::int64_t>& _pictures;
};

// The headless host's services with decoders that count.
class BenchServices final : public velmora::StandardServices {
public:
    BenchServices(platform::IUiLoop& loop, std::atomic<std::int64_t>& pictures)
        : _loop(loop), _view(QSize(1280, 960)), _pictures(pictures) {}
    velmora::IControlView& view() override { return _view; }
    platform::IUiLoop& uiLoop() override { return _loop; }
    void showMessageBox(std::string_view, std::string_view, velmora::MessageBoxIcon) override {}
    void requestQuit(int) override {}
    velmora::Owned<codec::CodecAdapter> makeCodecAdapter() override {
        return velmora::own(
            std::unique_ptr<codec::CodecAdapter>(std::make_unique<CountingAdapter>(_pictures)));
    }
    velmora::Owned<velmora::IMessageWindow> makeMessageWindow(velmora::MessageWindowKind,
                                                              const screen::PaintableResources&) override {
        return nullptr;
    }
    velmora::Owned<velmora::IRemoteSetupDialog> makeRemoteSetupDialog(network::SetupClient*,
                                                                      screen::Argb) override {
        return nullptr;
    }

private:
    platform::IUiLoop& _loop;
    velmora::HeadlessControlView _view;
    std::atomic<std::int64_t>& _pictures;
};

// The playback events a bench waits on, counted; lastReason is the last pause's.
class PlaybackSink final : public velmora::IVelmoraEvents {
public:
    std::atomic<int> connected{0}, storageChanged{0}, paused{0}, lastReason{-1}, eventLists{0};
    void PlaybackConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t) override {
        ++connected;
    }
    void PlaybackStorageChanged() override { ++storageChanged; }
    void PlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) override {
        lastReason = reason;
        ++paused;
    }
    void PlaybackEventListReceived(std::string_view, std::string_view, std::string_view, bool, bool,
                                   const velmora::Variant&) override {
        ++eventLists;
    }
};

}  // namespace bench
