// The shared drag data: exactly the item's block under the private type, one format and no
// text, and read back only from that type.
#include <gtest/gtest.h>

#include <QMimeData>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/ui/ConnectionDrag.h"

namespace app {
namespace {

// Walks the kinds by number, so it relies on their constants being consecutive from kSite to
// kAutoSiteCamera. size() counts the body alone, which is why the header size is added.
TEST(ConnectionDragTest, TheDataHoldsExactlyTheBlockUnderThePrivateTypeAlone) {
    for (int kind = ConnectionItem::kSite; kind <= ConnectionItem::kAutoSiteCamera; ++kind) {
        SCOPED_TRACE(kind);
        const std::unique_ptr<ConnectionItem> item = ConnectionItem::create(kind);
        const std::vector<std::uint8_t> block = item->toBlock();
        const std::unique_ptr<QMimeData> data = makeConnectionMimeData(*item);
        ASSERT_NE(data, nullptr);
        // Comparing the whole list makes an additional format fail too, so a drop target elsewhere
        // is offered nothing else to read.
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("application/x-torvo-connection-item")});
        EXPECT_FALSE(data->hasText());
        const std::optional<QByteArray> read = connectionBlockOf(*data);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(std::vector<std::uint8_t>(read->begin(), read->end()), block);
        EXPECT_EQ(static_cast<std::size_t>(read->size()), ConnectionItem::kHeaderSize + item->size());
    }
}

TEST(ConnectionDragTest, DataWithoutThePrivateTypeHoldsNoBlock) {
    QMimeData text;
    text.setText(QStringLiteral("\x82"));
    EXPECT_FALSE(connectionBlockOf(text).has_value());
    QMimeData other;
    // The length is explicit because the second byte is zero and would end a C string. These bytes
    // match the start of a real block, so the refusal rests on the type and not on the content.
    other.setData(QStringLiteral("application/octet-stream"), QByteArray("\x82\x00\x4b\xff", 4));
    EXPECT_FALSE(connectionBlockOf(other).has_value());
}

}  // namespace
}  // namespace app
