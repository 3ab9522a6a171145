/*
 * Wraps a connection item's block as Qt drag data under one private format and reads it back on
 * the drop side. Both directions take the format name from connectionMimeType, so they cannot
 * drift apart.
 */
#include "app/ui/ConnectionDrag.h"

#include <QMimeData>
#include <exception>
#include <vector>

#include "app/ConnectionItem.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"

namespace app {

QString connectionMimeType() {
    return QString::fromLatin1(kConnectionItemMimeType.data(),
                               static_cast<qsizetype>(kConnectionItemMimeType.size()));
}

std::unique_ptr<QMimeData> makeConnectionMimeData(std::span<const std::uint8_t> block) {
    auto data = std::make_unique<QMimeData>();
    // QByteArray copies the bytes here, so the caller's block may go as soon as this returns.
    data->setData(connectionMimeType(), QByteArray(reinterpret_cast<const char*>(block.data()),
                                                   static_cast<qsizetype>(block.size())));
    return data;
}

std::unique_ptr<QMimeData> makeConnectionMimeData(const ConnectionItem& item) {
    // Exceptions from making the block or the mime data end here as a trace line and a null
    // result.
    try {
        const std::vector<std::uint8_t> block = item.toBlock();
        return makeConnectionMimeData(block);
    } catch (const foundation::Exception& error) {
        foundation::tracePrint("DRAG NOT STARTED: %s", error.getMessage());
    } catch (const std::exception& error) {
        foundation::tracePrint("DRAG NOT STARTED: %s", error.what());
    }
    return nullptr;
}

std::optional<QByteArray> connectionBlockOf(const QMimeData& data) {
    // Asked first because data() returns an empty array for a missing format, which would look
    // like an empty block.
    if (!data.hasFormat(connectionMimeType())) {
        return std::nullopt;
    }
    return data.data(connectionMimeType());
}

}  // namespace app
