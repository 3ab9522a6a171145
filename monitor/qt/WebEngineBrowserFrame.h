#pragma once

#include <QtWebEngineWidgets/QWebEngineView>
#include <functional>

#include "monitor/qt/BrowserFrame.h"

namespace monitor {

// The map panel's browser on QtWebEngine: the page given as a string with the application
// folder as its base, scripts run in its main frame. The local page may load the named tile
// server's images from the network; nothing else is asked of it.
class WebEngineBrowserFrame final : public QWebEngineView, public IBrowserFrame {
public:
    explicit WebEngineBrowserFrame(QWidget* parent);

    QWidget* widget() override { return this; }
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void runScript(const QString& script) override;
    void setLoadedHandler(std::function<void()> loaded) override { _loaded = std::move(loaded); }

private:
    std::function<void()> _loaded;
};

}  // namespace monitor
