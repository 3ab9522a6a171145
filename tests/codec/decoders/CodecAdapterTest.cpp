#include "codec/CodecAdapter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/CodecLibraries.h"
#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/hi3511/Hi3511AudioDecoder.h"
#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780AudioDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "foundation/Exception.h"

namespace codec {
namespace {

CodecInfo codes(std::string_view maker, std::string_view chip, std::string_view third = "h264") {
    CodecInfo info(CodecInfo::fourCC(maker), CodecInfo::fourCC(chip));
    info.setCode(2, CodecInfo::fourCC(third));
    return info;
}

TEST(CodecAdapter, SelectsEachSlotsCodecByMakerAndChip) {
    const struct {
        const char* maker;
        const char* chip;
        const char* encoder;
        const char* decoder;
        const char* video;
    } cases[] = {
        {"HiSi", "3510", "Hi3511", "Hi3511", "Hi3511"},
        {"HiSi", "3511", "Hi3511", "Hi3511", "Hi3511"},
        {"HiSi", "3515", "Hi3511", "Hi3511", "Hi3511"},
        {"HiSi", "3520", "Hi3511", "Hi3511", "Hi3511"},
        {"ZELT", "K780", "Kv780", "Kv780", "Kv780"},
        {"T.I.", "816x", "-", "-", "Dm816X"},
        {"ZELT", "3511", "-", "-", "-"},
        {"HiSi", "K780", "-", "-", "-"},
        {"T.I.", "816X", "-", "-", "-"},
        {"iSiH", "3511", "-", "-", "-"},
        {"", "", "-", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.maker) + "/" + c.chip);
        CodecAdapter adapter;
        const CodecInfo info = codes(c.maker, c.chip);
        IAudioEncoder* encoder = adapter.getAudioEncoder(info);
        IAudioDecoder* decoder = adapter.getAudioDecoder(info);
        IVideoDecoder* video = adapter.getVideoDecoder(info);
        const auto family = [](auto* hi, auto* kv, auto* dm) -> std::string {
            return hi != nullptr ? "Hi3511" : kv != nullptr ? "Kv780" : dm != nullptr ? "Dm816X" : "-";
        };
        EXPECT_EQ(family(dynamic_cast<Hi3511AudioEncoder*>(encoder),
                         dynamic_cast<Kv780AudioEncoder*>(encoder), static_cast<IAudioEncoder*>(nullptr)),
                  c.encoder);
        EXPECT_EQ(family(dynamic_cast<Hi3511AudioDecoder*>(decoder),
                         dynamic_cast<Kv780AudioDecoder*>(decoder), static_cast<IAudioDecoder*>(nullptr)),
                  c.decoder);
        EXPECT_EQ(family(dynamic_cast<Hi3511VideoDecoder*>(video), dynamic_cast<Kv780VideoDecoder*>(video),
                         dynamic_cast<Dm816XVideoDecoder*>(video)),
                  c.video);
    }
}

// Records what the adapter does to the codecs it is given.
struct Journal {
    std::vector<std::string> events;
    bool failInit = false;
};

template <class Interface>
class FakeCodec : public Interface {
public:
    FakeCodec(Journal& journal, std::string name) : _journal(journal), _name(std::move(name)) {
        _journal.events.push_back("create " + _name);
    }
    ~FakeCodec() override { _journal.events.push_back("delete " + _name); }
    void init() override {
        _journal.events.push_back("init " + _name);
        if (_journal.failInit) {
            throw foundation::Exception("Exception", 7, "init failed");
        }
    }
    void cleanup() override { _journal.events.push_back("cleanup " + _name); }

protected:
    Journal& _journal;
    std::string _name;
};

class FakeVideoDecoder final : public FakeCodec<IVideoDecoder> {
public:
    using FakeCodec::FakeCodec;
    bool decodeVideo(const MediaFrame&, bool, VideoPlanes&, std::span<std::uint8_t>) override {
        return false;
    }
    bool verify(const MediaFrame&, std::span<std::uint8_t>) override { return true; }
};

class FakeAudioDecoder final : public FakeCodec<IAudioDecoder> {
public:
    using FakeCodec::FakeCodec;
    bool decodeAudio(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::size_t& length) override {
        length = 0;
        return true;
    }
    bool decodeAudio(const MediaFrame&, std::span<std::uint8_t>, std::size_t& length) override {
        length = 0;
        return true;
    }
};

// Fakes for the codes a real family serves, nothing for the others.
class CountingAdapter final : public CodecAdapter {
public:
    explicit CountingAdapter(Journal& journal) : _journal(journal) {}
    std::unique_ptr<IAudioDecoder> createAudioDecoder(const CodecInfo& info) override {
        _journal.events.push_back("create audio?");
        if (familyOf(info) == CodecFamily::kNone) {
            return nullptr;
        }
        return std::make_unique<FakeAudioDecoder>(_journal, "audio" + std::to_string(++_made));
    }
    std::unique_ptr<IVideoDecoder> createVideoDecoder(const CodecInfo& info) override {
        _journal.events.push_back("create video?");
        if (familyOf(info) == CodecFamily::kNone) {
            return nullptr;
        }
        return std::make_unique<FakeVideoDecoder>(_journal, "video" + std::to_string(++_made));
    }

private:
    Journal& _journal;
    int _made = 0;
};

using Events = std::vector<std::string>;

TEST(CodecAdapter, KeepsACodecUntilTheMakerOrChipChanges) {
    Journal journal;
    {
        CountingAdapter adapter(journal);
        IVideoDecoder* first = adapter.getVideoDecoder(codes("HiSi", "3511"));
        EXPECT_EQ(journal.events, (Events{"create video?", "create video1", "init video1"}));
        journal.events.clear();

        // Other third to fifth codes: the same codec, no new init.
        EXPECT_EQ(adapter.getVideoDecoder(codes("HiSi", "3511", "xxxx")), first);
        EXPECT_TRUE(journal.events.empty());

        // Another chip of the same family: replaced.
        IVideoDecoder* second = adapter.getVideoDecoder(codes("HiSi", "3520"));
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(journal.events, (Events{"cleanup video1", "delete video1", "create video?", "create video2",
                                          "init video2"}));
        journal.events.clear();

        // Codes of no family: emptied, and asked again each time.
        EXPECT_EQ(adapter.getVideoDecoder(codes("ZELT", "3511")), nullptr);
        EXPECT_EQ(adapter.getVideoDecoder(codes("ZELT", "3511")), nullptr);
        EXPECT_EQ(journal.events,
                  (Events{"cleanup video2", "delete video2", "create video?", "create video?"}));
        journal.events.clear();

        // The slots are apart: the audio slot makes its own codec.
        EXPECT_NE(adapter.getAudioDecoder(codes("HiSi", "3511")), nullptr);
        EXPECT_EQ(journal.events, (Events{"create audio?", "create audio3", "init audio3"}));
        journal.events.clear();
    }
    EXPECT_EQ(journal.events, (Events{"cleanup audio3", "delete audio3"}));
}

TEST(CodecAdapter, DropsACodecWhoseInitFailsAndTriesAgainNextTime) {
    Journal journal;
    CountingAdapter adapter(journal);
    journal.failInit = true;
    try {
        adapter.getVideoDecoder(codes("ZELT", "K780"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const foundation::Exception& exception) {
        EXPECT_EQ(exception.getCode(), 7);
    }
    EXPECT_EQ(journal.events,
              (Events{"create video?", "create video1", "init video1", "cleanup video1", "delete video1"}));
    journal.events.clear();

    // The codes were kept: the same codes retry the creation without a replacement.
    journal.failInit = false;
    EXPECT_NE(adapter.getVideoDecoder(codes("ZELT", "K780")), nullptr);
    EXPECT_EQ(journal.events, (Events{"create video?", "create video2", "init video2"}));
}

TEST(CodecAdapter, AnAdapterThatNeverReceivedAFrameDeletesNothing) {
    Journal journal;
    { CountingAdapter adapter(journal); }
    EXPECT_TRUE(journal.events.empty());
}

struct Calls {
    int detectorInit = 0;
    int detectorPostProcessing = 0;
    int freeDecoders = 0;
};
Calls calls;

TEST(CodecLibraries, CountsUsersPerFamilyAndFreesTheDecodersWithTheLast) {
    calls = {};
    CodecLibraries libraries(
        {[] { ++calls.detectorInit; }, [] { ++calls.detectorPostProcessing; }, [] { ++calls.freeDecoders; }});
    libraries.init();
    libraries.init();
    EXPECT_EQ(libraries.kv780UseCount(), 2);
    EXPECT_EQ(libraries.dm816XUseCount(), 2);
    EXPECT_EQ(calls.detectorInit, 2);
    libraries.cleanup();
    EXPECT_EQ(calls.freeDecoders, 0);
    libraries.cleanup();
    EXPECT_EQ(calls.freeDecoders, 2);  // the last user of each family: Kv780 and Dm816X once each
    EXPECT_EQ(calls.detectorPostProcessing, 2);
}

TEST(CodecLibraries, NeverCountsBelowZero) {
    calls = {};
    CodecLibraries libraries(
        {[] { ++calls.detectorInit; }, [] { ++calls.detectorPostProcessing; }, [] { ++calls.freeDecoders; }});
    libraries.init();
    libraries.cleanup();
    libraries.cleanup();
    EXPECT_EQ(libraries.kv780UseCount(), 0);
    EXPECT_EQ(libraries.dm816XUseCount(), 0);
    EXPECT_EQ(calls.freeDecoders, 2);  // once per family, not again for the second clean-up
    libraries.init();
    EXPECT_EQ(libraries.kv780UseCount(), 1);
}

}  // namespace
}  // namespace codec
