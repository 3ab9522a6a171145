#include "monitor/qt/WebEngineBrowserFrame.h"

#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>

namespace monitor {

WebEngineBrowserFrame::WebEngineBrowserFrame(QWidget* parent) : QWebEngineView(parent) {
    setObjectName(QStringLiteral("mapBrowser"));
    // The page is local (its base is the application folder); the tile server's images are not.
    // The page's content security policy names the one server they may come from.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok && _loaded) {
            _loaded();
        }
    });
}

void WebEngineBrowserFrame::loadHtml(const QString& html, const QUrl& baseUrl) {
    setHtml(html, baseUrl);
}

void WebEngineBrowserFrame::runScript(const QString& script) {
    page()->runJavaScript(script);
}

}  // namespace monitor
