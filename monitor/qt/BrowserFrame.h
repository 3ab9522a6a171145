#pragma once

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <functional>

class QWidget;

namespace monitor {

// The embedded browser the map panel shows its page in. It is a child widget of the panel,
// which Qt deletes with it. UI thread only.
class IBrowserFrame {
public:
    virtual ~IBrowserFrame() = default;
    virtual QWidget* widget() = 0;
    // Shows the page; its relative addresses resolve against baseUrl. The loaded handler runs
    // once the page is there.
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    // Runs the script in the shown page; a browser without scripts ignores it.
    virtual void runScript(const QString& script) = 0;
    virtual void setLoadedHandler(std::function<void()> loaded) = 0;
};

// The frame without a script engine: it shows the failure page (text, images) and runs no
// scripts, for builds without QtWebEngine.
class TextBrowserFrame final : public QTextBrowser, public IBrowserFrame {
public:
    explicit TextBrowserFrame(QWidget* parent);

    QWidget* widget() override { return this; }
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void runScript(const QString& script) override;
    void setLoadedHandler(std::function<void()> loaded) override { _loaded = std::move(loaded); }

private:
    std::function<void()> _loaded;
};

// A frame as a child of parent: for scripts, on QtWebEngine where this build found it; the text
// frame otherwise.
IBrowserFrame* makeBrowserFrame(QWidget* parent, bool scripted);

}  // namespace monitor
