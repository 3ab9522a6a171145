/*
 * Turns a bit rate into display text and a mouse point into what the frame does there. Both
 * results come from the arguments alone, so the caller passes the current client rectangle, hot
 * areas and maximised state each time. A point is checked against the strip first and the corner
 * second.
 */
#include "monitor/MainFrame.h"

#include <array>
#include <charconv>
#include <string_view>

namespace monitor {

namespace {

struct RateUnit {
    double below;
    double divisor;
    std::string_view suffix;
};

// Sorted by rising limit, because bandwidthText stops at the first row whose limit lies above the
// rate.
constexpr std::array<RateUnit, 3> kRateUnits{{
    {1e3, 1.0, "bps"},
    {1e6, 1e3, "kbps"},
    {1e9, 1e6, "Mbps"},
}};

bool contains(const Rect& rect, Point point) {
    // Right and bottom edges are outside: a rectangle at 0 that is 10 wide holds x 0 to 9.
    return point.x >= rect.x && point.x < rect.right() && point.y >= rect.y && point.y < rect.y + rect.height;
}

}  // namespace

std::string bandwidthText(double bps) {
    std::string text = "BANDWIDTH:";
    for (const RateUnit& unit : kRateUnits) {
        // 1500 fails the 1e3 row, matches the 1e6 row and is divided by 1e3, giving
        // "BANDWIDTH:1.5kbps".
        if (bps < unit.below) {
            // printf's "%.1f" would follow the locale the GUI toolkit switched the process to.
            // Room for the widest double in fixed notation: sign, 309 digits, point, decimal.
            std::array<char, 320> digits{};
            const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                    bps / unit.divisor, std::chars_format::fixed, 1);
            if (error == std::errc{}) {
                text.append(digits.data(), end);
                text += unit.suffix;
            }
            break;
        }
    }
    return text;
}

FrameHit hitTestFrame(const Rect& client, Point point, const FrameHotAreas& areas, bool maximised) {
    if (maximised || !contains(client, point)) {
        return FrameHit::none;
    }
    if (point.y < client.y + areas.stripHeight) {
        return FrameHit::move;
    }
    const Rect corner{client.right() - areas.corner.width, client.y + client.height - areas.corner.height,
                      areas.corner.width, areas.corner.height};
    return contains(corner, point) ? FrameHit::resizeCorner : FrameHit::none;
}

Command stripDoubleClickCommand(bool maximised) {
    return maximised ? Command::restore : Command::maximize;
}

}  // namespace monitor
