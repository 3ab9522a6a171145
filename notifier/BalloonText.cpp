#include "notifier/BalloonText.h"

#include "foundation/Utf8.h"
#include "notifier/NotifierErrorState.h"

namespace notifier {

BalloonText makeBalloonText(std::string_view arrivedFromPattern, std::string_view title,
                            std::string_view address) {
    // The address is bytes from the network: mended before it is measured or shown.
    const std::string text = fillToken(arrivedFromPattern, "%s", foundation::repairUtf8(address));
    const std::string repairedTitle = foundation::repairUtf8(title);
    return BalloonText{std::string(foundation::cutUtf16Units(text, BalloonText::kTextUnits)),
                       std::string(foundation::cutUtf16Units(repairedTitle, BalloonText::kTitleUnits))};
}

}  // namespace notifier
