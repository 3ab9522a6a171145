#pragma once

#include <string>
#include <string_view>

namespace notifier {

// The notification of an arrived event: the language text "IDS_CALLBACK_ARRIVED_FROM" with its
// "%s" replaced by the sender's address (the text is never a printf format), cut at 256 UTF-16
// units; the title "IDS_CALLBACK" cut at 64. Neither cut splits a character.
struct BalloonText {
    static constexpr std::size_t kTextUnits = 256;
    static constexpr std::size_t kTitleUnits = 64;

    std::string text;
    std::string title;
};

BalloonText makeBalloonText(std::string_view arrivedFromPattern, std::string_view title,
                            std::string_view address);

}  // namespace notifier
