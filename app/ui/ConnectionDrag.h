#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class QMimeData;

namespace app {
class ConnectionItem;
}  // namespace app

// The one drag-data helper of both programs: a connection item travels as its drag block
// (ConnectionItem::toBlock) under the private type app::kConnectionItemMimeType only, never as
// text, so no other program takes it for something to paste.
namespace app {

// app::kConnectionItemMimeType as Qt names formats.
QString connectionMimeType();

// Mime data holding exactly the block under the private type and nothing else.
std::unique_ptr<QMimeData> makeConnectionMimeData(std::span<const std::uint8_t> block);
// The same for the item's block; null when the block cannot be made (then no drag starts).
std::unique_ptr<QMimeData> makeConnectionMimeData(const ConnectionItem& item);

// The bytes offered under the private type, or nothing when the data has none.
std::optional<QByteArray> connectionBlockOf(const QMimeData& data);

}  // namespace app
