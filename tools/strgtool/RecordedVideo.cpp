/*
 * Builds the extension areas behind recorded video and audio frames: the exact size is summed
 * first, then an ExtensionList writes its items into a buffer of that size. The returned vector
 * owns the bytes.
 */
#include "tools/strgtool/RecordedVideo.h"

#include <string>

#include "mediaframe/ExtensionList.h"
#include "tools/recsim/LiveFrames.h"

namespace strgtool {

std::vector<std::uint8_t> recordedVideoExtension(std::string_view title) {
    const auto codes = recsim::videoCodecInfo(false);
    const std::string name(title);
    std::size_t size = codec::ExtensionList::kHeadSize + codec::ExtensionList::kItemHeadSize + codes.size();
    // The title is stored with its terminating zero, so "Gate" takes an item head and 5 bytes.
    // Size and item must be added under the same condition, or the area would not fit its
    // contents.
    if (!name.empty())
        size += codec::ExtensionList::kItemHeadSize + name.size() + 1;
    std::vector<std::uint8_t> area(size);
    codec::ExtensionList list;
    list.begin(area.data(), area.size());
    if (!name.empty())
        list.add(codec::kTitleItem, static_cast<std::uint16_t>(name.size() + 1), name.c_str());
    list.add(codec::kCodecInfoItem, static_cast<std::uint16_t>(codes.size()), codes.data());
    return area;
}

std::vector<std::uint8_t> recordedAudioExtension() {
    const auto codes = recsim::voiceCodecInfo(false);
    std::vector<std::uint8_t> area(codec::ExtensionList::kHeadSize + codec::ExtensionList::kItemHeadSize +
                                   codes.size());
    codec::ExtensionList list;
    list.begin(area.data(), area.size());
    list.add(codec::kCodecInfoItem, static_cast<std::uint16_t>(codes.size()), codes.data());
    return area;
}

}  // namespace strgtool
