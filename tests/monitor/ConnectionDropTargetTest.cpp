// The drop target on the control's offscreen view: synthetic drag events carry the private
// type's bytes to the decisions, the move action is the only one ever accepted, a block
// offered under another type or cut short is refused, and a drop reaches the window as its
// connection message. The full table of kinds, modes and rights is ConnectionDropTest's.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <memory>

#include "app/ConnectionItem.h"
#include "app/SiteContainer.h"
#include "app/SiteSecrets.h"
#include "app/User.h"
#include "app/ui/ConnectionDrag.h"
#include "monitor/qt/ConnectionDropTarget.h"
#include "seams/MainMessages.h"
#include "tests/monitor/DropRecords.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using testing::blockOf;

// The tests drive the real target through Qt's event dispatch and read the outcome in three
// places: the event's own accepted state, the calls noted by listener and the messages noted by
// window. The rights given to target cover both live and playback, so in these tests only the
// block, its type and the mode decide.
class ConnectionDropTargetTest : public ::testing::Test {
protected:
    // The table is opened with EXPECT because a fatal assertion returns from its function, which a
    // constructor does not allow. The view is sized so that the points the tests use, up to 50,60,
    // lie inside it.
    ConnectionDropTargetTest() {
        EXPECT_TRUE(sites.open((folder.path() / "app.db").string()));
        view.resize(640, 480);
    }

    // Sends one drag event of this kind carrying data; answers whether the move was accepted.
    bool send(QEvent::Type type, const QMimeData& data, QPoint at = QPoint(10, 20)) {
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The enter and move events both derive from QDropEvent, so one pointer serves all three
        // kinds and the answer is read the same way for each.
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::DragEnter) {
            event = std::make_unique<QDragEnterEvent>(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        } else if (type == QEvent::DragMove) {
            event = std::make_unique<QDragMoveEvent>(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        } else {
            event = std::make_unique<QDropEvent>(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
        }
        // Accepted is cleared first, so a true afterwards can only come from handling the event.
        // The drop action is compared as well, because copy and link were offered too and
        // accepting one of those must count as a refusal.
        event->setAccepted(false);
        QCoreApplication::sendEvent(&view, event.get());
        return event->isAccepted() && event->dropAction() == Qt::MoveAction;
    }

    // Order matters from here on: secrets takes its path from folder and sites is built on
    // secrets. The target comes last, so it is destroyed first, while the view it was registered
    // on and the members it was given still exist.
    foundation::testing::TemporaryFolder folder;
    app::SiteSecrets secrets{(folder.path() / "key" / "site.key").string()};
    app::SiteContainer sites{secrets};
    testing::DropListenerLog listener;
    testing::DropWindow window;
    // Read through the lambda given to target at each decision, so a test may change it after the
    // target is built.
    MainMode mode = MainMode::live;
    QWidget view;
    ConnectionDropTarget target{view,
                                {&listener, window, sites, [this] { return mode; },
                                 [] { return app::User::kRemoteLive | app::User::kRemotePlayback; }}};
};

TEST_F(ConnectionDropTargetTest, TheViewAcceptsDropsOnlyWhileTheTargetIsRegistered) {
    EXPECT_TRUE(view.acceptDrops());
    QWidget other;
    {
        // The inner block ends this target's life before the last check, which shows that the
        // destructor takes the registration back. Its rights are 0, so accepting drops on the
        // widget does not depend on what the user may do.
        ConnectionDropTarget registered(other, {&listener, window, sites, [] { return MainMode::live; },
                                                [] { return std::uint32_t{0}; }});
        EXPECT_TRUE(other.acceptDrops());
    }
    EXPECT_FALSE(other.acceptDrops());
}

TEST_F(ConnectionDropTargetTest, ACameraIsDraggedAndDroppedOntoTheTileUnderThePoint) {
    const std::unique_ptr<QMimeData> data = app::makeConnectionMimeData(blockOf(4));
    EXPECT_TRUE(send(QEvent::DragEnter, *data));
    EXPECT_TRUE(send(QEvent::DragMove, *data, QPoint(30, 40)));
    EXPECT_TRUE(send(QEvent::Drop, *data, QPoint(50, 60)));
    // Entering and moving each ask the listener for the tile under the point, and the drop reports
    // its own point, so three events leave exactly three calls in this order.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"camera 10,20", "camera 30,40", "dropped 50,60"}));
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectSiteCamera));
    // 0 marks a connection made in live mode; the playback drop in the next test carries 1.
    EXPECT_EQ(window.received[0].lParam, 0);
    EXPECT_EQ(window.received[0].siteCamera, 3);
    EXPECT_EQ(window.received[0].screenCamera, testing::kTile);
}

TEST_F(ConnectionDropTargetTest, AFavoriteOrCameraIsRefusedOnEnteringAndOverInPlayback) {
    mode = MainMode::playback;
    // These kinds are refused although the playback right is held, so the refusal comes from the
    // pairing of kind and mode.
    for (const int kind : {2, 4, 5}) {
        SCOPED_TRACE(kind);
        const std::unique_ptr<QMimeData> data = app::makeConnectionMimeData(blockOf(kind));
        EXPECT_FALSE(send(QEvent::DragEnter, *data));
        EXPECT_FALSE(send(QEvent::DragMove, *data));
    }
    // Qt hands a drop only to the widget that accepted the drag's entering.
    const std::unique_ptr<QMimeData> site = app::makeConnectionMimeData(blockOf(3));
    EXPECT_TRUE(send(QEvent::DragEnter, *site));
    EXPECT_TRUE(send(QEvent::Drop, *site));
    // Only the site's drop has arrived; the six refused events before it left no message behind.
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].id, messageId(MainMessage::connectNotifiedSite));
    EXPECT_EQ(window.received[0].lParam, 1);
}

TEST_F(ConnectionDropTargetTest, BlocksUnderAnotherTypeOrCutShortAreRefused) {
    const std::vector<std::uint8_t> block = blockOf(0);
    QMimeData asText;
    // Latin-1 maps each byte to one character, so even the block's leading bytes offered as text
    // must not be taken for a connection.
    asText.setText(QString::fromLatin1(reinterpret_cast<const char*>(block.data()), 8));
    // The whole, valid block under a foreign type: nothing but the type differs from an accepted
    // drag.
    QMimeData asOther;
    asOther.setData(
        QStringLiteral("application/octet-stream"),
        QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    // The right type with the last byte missing, so here the length alone is the reason for
    // refusal.
    const std::unique_ptr<QMimeData> cut =
        app::makeConnectionMimeData(std::span(block.data(), block.size() - 1));
    for (const QMimeData* data : {&asText, &asOther, cut.get()}) {
        EXPECT_FALSE(send(QEvent::DragEnter, *data));
        EXPECT_FALSE(send(QEvent::DragMove, *data));
        EXPECT_FALSE(send(QEvent::Drop, *data));
    }
    // A refused block is not reported to the control at all, so no highlight could be left
    // standing.
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(window.received.empty());
}

TEST_F(ConnectionDropTargetTest, LeavingTheViewTellsTheControlToDropItsHighlight) {
    const std::unique_ptr<QMimeData> site = app::makeConnectionMimeData(blockOf(0));
    EXPECT_TRUE(send(QEvent::DragEnter, *site));
    // send() builds only events that carry data and a point. A leave has neither, so it is sent
    // directly and the listener sees 0,0.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"site 10,20", "stopped 0,0"}));
}

}  // namespace
}  // namespace monitor
