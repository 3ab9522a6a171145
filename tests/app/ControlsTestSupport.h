#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ui/ControlEvents.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/RecordingParent.h"

namespace app::testing {

// The application on the offscreen platform. It counts how deep the delivery of input and timer
// events is (inputDepth), so a recording parent can tell an event sent during the input from one
// posted and delivered afterwards by the event loop.
class ControlsApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        const bool input = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseButtonRelease ||
                           event->type() == QEvent::MouseMove || event->type() == QEvent::Timer ||
                           event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonDblClick;
        inputDepth += input ? 1 : 0;
        const bool result = QApplication::notify(receiver, event);
        inputDepth -= input ? 1 : 0;
        return result;
    }
};

class ControlsTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        _application = std::make_unique<ControlsApplication>(_argc, _argv);
        instance = this;
    }
    void TearDown() override { _application.reset(); }
    // Ends the application object before the test ends, as a program's main does.
    static void destroyApplication() { instance->_application.reset(); }

    static inline ControlsTestEnvironment* instance = nullptr;

private:
    int _argc = 1;
    char _name[16] = "controls_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<ControlsApplication> _application;
};

inline ::testing::Environment* const controlsTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new ControlsTestEnvironment);

// The warnings and errors Qt reports while it lives, each also passed to the handler before it
// (so QT_FATAL_WARNINGS still ends the process on the first).
class QtWarnings {
public:
    QtWarnings() : _previous(qInstallMessageHandler(&QtWarnings::record)) { current = this; }
    ~QtWarnings() {
        qInstallMessageHandler(_previous);
        current = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    std::vector<QString> seen;

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
            current->seen.push_back(message);
        }
        if (current != nullptr && current->_previous != nullptr) {
            current->_previous(type, context, message);
        }
    }

    static inline QtWarnings* current = nullptr;
    QtMessageHandler _previous;
};

// The window-relative place of a point of a control, for the QWindow overloads of QTest.
inline QPoint inWindow(const QWidget& control, QPoint local) {
    return control.mapTo(control.window(), local);
}

inline QImage solidImage(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace app::testing
