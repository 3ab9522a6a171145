#include "monitor/qt/BrowserFrame.h"

#ifdef TORVO_WITH_WEBENGINE
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "monitor/MapPage.h"
#include "monitor/qt/WebEngineBrowserFrame.h"
#endif

namespace monitor {

TextBrowserFrame::TextBrowserFrame(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("mapBrowser"));
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
}

void TextBrowserFrame::loadHtml(const QString& html, const QUrl& baseUrl) {
    // Only the folder the base names is searched, so the page's images load from the
    // application folder and nothing else is fetched.
    setSearchPaths({baseUrl.toLocalFile()});
    document()->setBaseUrl(baseUrl);
    setHtml(html);
    if (_loaded) {
        _loaded();
    }
}

void TextBrowserFrame::runScript(const QString& /*script*/) {}

IBrowserFrame* makeBrowserFrame(QWidget* parent, bool scripted) {
#ifdef TORVO_WITH_WEBENGINE
    if (scripted) {
        // The browser reads the setting when its first page starts it, so it is settled here, and
        // said only when a browser is about to run at all.
        prepareBrowserSandbox(static_cast<unsigned>(::getuid()), [](std::string_view line) {
            std::fprintf(stderr, "torvo2: %.*s\n", static_cast<int>(line.size()), line.data());
        });
        return new WebEngineBrowserFrame(parent);  // a child of parent
    }
#else
    (void)scripted;
#endif
    return new TextBrowserFrame(parent);  // a child of parent
}

}  // namespace monitor
