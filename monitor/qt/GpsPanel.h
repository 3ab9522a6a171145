#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ui/PaintableWnd.h"
#include "foundation/UniqueFd.h"
#include "monitor/GpsSentence.h"
#include "monitor/MapPage.h"
#include "platform/UiLoop.h"
#include "seams/DebugLine.h"
#include "seams/PanelSlots.h"

class QSocketNotifier;
class QTimer;

namespace app {
class Lnf;
class StringTable;
}  // namespace app

namespace monitor {

class IBrowserFrame;

// The map panel: the position, speed and bearing of the playback's last GPS fix in the info box,
// and below it the map page in an embedded browser, which the panel moves with one-line scripts.
// The page loads once, when the panel is created: without a tile server named, the page that says
// so (nothing is contacted); the map page when the tile server's probe answers within two
// seconds; else the failure page. The browser is made for the page, so that without a reachable
// tile server no script engine starts. Scripts run only once the page is there; earlier ones are
// dropped. postSentence may come from any thread; the rest is UI thread only.
class GpsPanel final : public app::PaintableWnd, public IGpsPanel, public platform::IUiMessageHandler {
public:
    static constexpr int kControlId = 2312;
    static constexpr std::uint32_t kSentenceMessage = platform::kWmUser + 281;
    static constexpr int kBrowserTop = 116;
    static constexpr int kProbeTimeoutMs = 2000;

    // Makes the browser frame as a child of the panel: one that runs scripts for the map page,
    // any for the failure page.
    using BrowserMaker = std::function<IBrowserFrame*(QWidget* parent, bool scripted)>;

    // Each must outlive the panel; lnf may be null.
    struct Parts {
        const app::Lnf* lnf;
        const app::StringTable& texts;
        std::filesystem::path applicationFolder;
        MapSettings settings;
        BrowserMaker makeBrowser;
        DebugLine debugLine;
    };

    explicit GpsPanel(Parts parts);
    ~GpsPanel() override;
    GpsPanel(const GpsPanel&) = delete;
    GpsPanel& operator=(const GpsPanel&) = delete;

    // Places the panel and its browser in parent and starts loading the page.
    void create(int left, int width, int top, int height, QWidget* parent);

    void postSentence(std::string_view sentence) override;
    void initMap() override;
    void setSkipNextMove(bool skip) override;
    void setToDirection(std::int32_t direction) override;
    void fastPlay(std::int32_t speed) override;
    void removePolyline() override;
    void clearTexts() override;
    void setCentreOnNextFix() override;

    void handleMessage(platform::UiMessage& message) override;
    void paint(QPainter& painter) override;

    // For tests: the info box's four lines as painted, the browser, and whether the page is there.
    std::array<QString, 4> infoTexts() const;
    IBrowserFrame* browser() const { return _browser; }
    bool pageLoaded() const { return _loaded; }
    // The page the panel chose, once it chose: the map page, the failure page, or the page that
    // says no map server is set.
    enum class Page { none, map, failure, unset };
    Page page() const { return _page; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startLoading();
    void onProbeDone(bool connected);
    void loadMapPage();
    void loadFailurePage();
    void loadUnsetPage();
    void run(std::string script);
    void placeBrowser();
    void makeBrowser(bool scripted);

    Parts _parts;
    std::unique_ptr<platform::IUiLoop> _loop;
    GpsSentencePoster _poster;
    GpsTrack _track;
    QString _latitude;
    QString _longitude;
    QString _speed;
    QString _bearing;
    IBrowserFrame* _browser = nullptr;  // a child of the panel once created
    foundation::UniqueFd _probe;
    std::unique_ptr<QSocketNotifier> _probeWatch;
    std::unique_ptr<QTimer> _probeTimeout;
    Page _page = Page::none;
    bool _loaded = false;
};

// The map page template: monitor/map/map.html as the program embeds it.
QString mapPageTemplate();

}  // namespace monitor
