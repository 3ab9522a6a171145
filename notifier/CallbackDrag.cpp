#include "notifier/CallbackDrag.h"

#include <limits>

#include "app/ConnectionItem.h"

namespace notifier {

namespace {

// p + n within the site's int ports, so the largest port a datagram can carry does not overflow.
int portPlus(std::int32_t port, int n) {
    const std::int64_t sum = static_cast<std::int64_t>(port) + n;
    return sum > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(sum);
}

}  // namespace

std::vector<std::uint8_t> makeCallbackDragBlock(const CallbackEventInfo& event) {
    app::ConnectionCallbackItem item;
    item._site.setName(event.dvrName.empty() ? std::string_view("Callback")
                                             : std::string_view(event.dvrName));
    item._site.setAddress(event.siteAddress);
    item._site.setPorts(event.sitePort, portPlus(event.sitePort, 1), portPlus(event.sitePort, 2));
    item._dateTime = event.dateTime;
    return item.toBlock();
}

}  // namespace notifier
