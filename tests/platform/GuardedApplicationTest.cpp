// The windowed programs' application: an exception that leaves an event handler is caught at
// the dispatch, traced and shown once, and the program's loop goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "platform/qt/GuardedApplication.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace platform {
namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<GuardedApplication>());

GuardedApplication& application() {
    return *static_cast<GuardedApplication*>(QCoreApplication::instance());
}

// An object whose handler throws what it is told for the events of one type.
class Throwing final : public QObject {
public:
    enum class What { exception, standard, other };
    explicit Throwing(What what) : _what(what) {}
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) {
            return QObject::event(event);
        }
        ++handled;
        switch (_what) {
            case What::exception:
                throw foundation::Exception("Test", 12, "no frame that large");
            case What::standard:
                throw std::runtime_error("a standard failure");
            case What::other:
                throw 42;
        }
        return true;
    }

private:
    What _what;
};

TEST(GuardedApplication, AFailingHandlerIsCaughtShownOnceAndTheLoopGoesOn) {
    std::vector<std::string> shown;
    application().showFailure = [&shown](const std::string& text) { shown.push_back(text); };
    const std::size_t before = application().failures();
    struct Case {
        Throwing::What what;
        const char* text;
    };
    for (const Case& c : {Case{Throwing::What::exception, "no frame that large"},
                          Case{Throwing::What::standard, "a standard failure"},
                          Case{Throwing::What::other, "unknown failure"}}) {
        Throwing receiver(c.what);
        QEvent sent(QEvent::User);
        EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &sent));
        // Posted events reach the handler from the running loop, which goes on.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        bool loopWentOn = false;
        QTimer::singleShot(0, [&] {
            loopWentOn = true;
            QCoreApplication::exit(0);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(loopWentOn);
        EXPECT_EQ(receiver.handled, 2);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), c.text);
    }
    EXPECT_EQ(application().failures(), before + 6);
    application().showFailure = nullptr;
}

}  // namespace
}  // namespace platform
