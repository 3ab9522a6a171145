#pragma once

#include <QApplication>
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// The Qt application of the windowed programs. Qt cannot unwind an exception through its event
// dispatch (the program aborts), so every event is delivered inside a catch: a failure that
// leaves a handler is traced, shown to the operator, and the program goes on with that event
// dropped. A failure is shown once, after the failed event, and never while another is shown:
// a handler that fails on every paint gives one box, not one a frame. UI thread only.
class GuardedApplication final : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // How a failure is shown: the text after the trace. Unset: a warning box, queued.
    std::function<void(const std::string& text)> showFailure;
    // The failures caught so far.
    std::size_t failures() const { return _failures; }

private:
    void caught(QObject* receiver, QEvent* event, const std::string& what);
    void showQueued(const std::string& text);

    std::size_t _failures = 0;
    bool _showing = false;
    std::string _lastShown;
};

}  // namespace platform
