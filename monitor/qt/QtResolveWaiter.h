#pragma once

#include <chrono>

#include "seams/IResolveWaiter.h"

class QSocketNotifier;

// The program's wait of a discovery resolve: each pass turns a nested event loop until the
// resolve socket is readable or the pass ends, so the window's timers and other events run
// meanwhile. While any resolve runs the browse socket's notifier is held disabled, so browse
// answers are never handled inside a resolve; once the last resolve ends the notifier is
// enabled again and answers that arrived meanwhile are handled then. UI thread only.
namespace monitor {

class QtResolveWaiter final : public IResolveWaiter {
public:
    QtResolveWaiter() = default;
    QtResolveWaiter(const QtResolveWaiter&) = delete;
    QtResolveWaiter& operator=(const QtResolveWaiter&) = delete;

    // The browse socket's notifier, or null; it must outlive its installation.
    void setBrowseNotifier(QSocketNotifier* notifier);

    void beginResolve() override;
    void endResolve() override;
    Wake waitReadable(int fd, std::chrono::milliseconds pass) override;

private:
    QSocketNotifier* _browse = nullptr;
    int _depth = 0;
    bool _browseWasEnabled = false;
};

}  // namespace monitor
