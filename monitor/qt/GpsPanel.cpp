/*
 * Shows the latest GPS values as text rows above a browser that holds a map page. create starts
 * the choice of page: missing settings lead straight to a notice page, otherwise a connection
 * probe decides between the map and the failure page. Sentences posted to the panel's own loop
 * reach handleMessage, which passes them to _track, runs the scripts it returns and repaints the
 * rows. Scripts reach the browser only after its loaded handler has set _loaded.
 */
#include "monitor/qt/GpsPanel.h"

#include <QFile>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <array>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "monitor/qt/BrowserFrame.h"
#include "monitor/qt/QtText.h"
#include "monitor/qt/ToolPanelLook.h"
#include "platform/qt/QtUiLoop.h"

// The resource lives in a static library, whose initializer nothing else would pull in.
static void initMapResource() {
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // namespace monitor.
    Q_INIT_RESOURCE(map);
}

namespace monitor {

namespace {

namespace lnfIds = app::lnf_ids;

// Paired by position with the values in infoTexts, so both lists must keep the same order.
constexpr std::array<std::string_view, 4> kInfoKeys{"IDS_LATITUDE", "IDS_LONGITUDE", "IDS_SPEED",
                                                    "IDS_BEARING"};
constexpr int kInfoRows = 115;  // the panel paints these rows; the browser has the rest

}  // namespace

QString mapPageTemplate() {
    initMapResource();
    QFile page(QStringLiteral(":/map/map.html"));
    if (!page.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(page.readAll());
}

GpsPanel::GpsPanel(Parts parts)
    : _parts(std::move(parts)),
      _loop(std::make_unique<platform::QtUiLoop>()),
      _poster(*_loop, kSentenceMessage) {
    _loop->setHandler(this);
}

GpsPanel::~GpsPanel() {
    // Detaches the handler first, so the loop cannot call into a panel whose members are being
    // destroyed.
    _loop->setHandler(nullptr);
}

void GpsPanel::create(int left, int width, int top, int height, QWidget* parent) {
    setObjectName(QStringLiteral("gpsPanel"));
    createWindow(parent, kControlId, QRect(left, top, width, height));
    startLoading();
}

void GpsPanel::makeBrowser(bool scripted) {
    _browser = _parts.makeBrowser ? _parts.makeBrowser(this, scripted) : makeBrowserFrame(this, scripted);
    // Until this handler runs, run() drops every script instead of queueing it.
    _browser->setLoadedHandler([this] { _loaded = true; });
    placeBrowser();
    _browser->widget()->show();
}

void GpsPanel::placeBrowser() {
    // A resize can arrive while the probe is still running and no browser exists; makeBrowser
    // places it later from the size of that moment.
    if (_browser != nullptr) {
        // One pixel stays free at the left and right for the outline. A 200 x 400 panel gives a
        // browser of 198 x 283, and the lower bound of 0 keeps a panel under 117 pixels high from
        // asking for a negative height.
        _browser->widget()->setGeometry(1, kBrowserTop, std::max(0, width() - 2),
                                        std::max(0, height() - 117));
    }
}

void GpsPanel::startLoading() {
    // Tiles are checked first, so with no settings at all the panel shows the unset page and not
    // the failure page.
    if (_parts.settings.tiles.empty()) {
        loadUnsetPage();
        return;
    }
    if (_parts.settings.script.empty() || _parts.settings.probe.empty()) {
        loadFailurePage();
        return;
    }
    _probe = startProbe(_parts.settings.probe);
    if (!_probe.valid()) {
        loadFailurePage();
        return;
    }
    // Watched by the UI loop, so the window goes on while the connection is under way.
    _probeWatch = std::make_unique<QSocketNotifier>(_probe.get(), QSocketNotifier::Write);
    // A socket can also become writable because the connection failed, so probeConnected settles
    // the outcome.
    connect(_probeWatch.get(), &QSocketNotifier::activated, this,
            [this] { onProbeDone(probeConnected(_probe)); });
    _probeTimeout = std::make_unique<QTimer>();
    _probeTimeout->setSingleShot(true);
    connect(_probeTimeout.get(), &QTimer::timeout, this, [this] { onProbeDone(false); });
    _probeTimeout->start(kProbeTimeoutMs);
}

void GpsPanel::onProbeDone(bool connected) {
    // Both sources are silenced before anything else, so the loser of the race between answer and
    // timeout cannot call in a second time. The socket is released only after its notifier has
    // stopped watching it.
    _probeWatch->setEnabled(false);
    _probeTimeout->stop();
    // Deleted later: this runs inside one of their signals.
    _probeWatch.release()->deleteLater();
    // release() gives up ownership, so the unique_ptr does not delete the object as well.
    _probeTimeout.release()->deleteLater();
    _probe.reset();
    if (connected) {
        loadMapPage();
    } else {
        if (_parts.debugLine) {
            _parts.debugLine("GpsPanel: the map probe " + _parts.settings.probe + " did not answer");
        }
        loadFailurePage();
    }
}

void GpsPanel::loadMapPage() {
    _page = Page::map;
    const std::string background =
        htmlColor(_parts.lnf != nullptr ? _parts.lnf->getColor(lnfIds::colors::kPanelBackground) : 0);
    // Settings text is escaped before it enters the page, so that a quote or ampersand in it does
    // not break the markup.
    const std::string script = htmlEscape(_parts.settings.script);
    const std::string tiles = htmlEscape(_parts.settings.tiles);
    const std::string policy = htmlEscape(mapPagePolicy(_parts.settings.tiles));
    const std::array<PagePlaceholder, 5> values{{{"background", background},
                                                 {"script", script},
                                                 {"tiles", tiles},
                                                 {"leaflet", kLeafletFolderUrl},
                                                 {"policy", policy}}};
    const std::string page = fillPage(mapPageTemplate().toStdString(), values);
    // The map page alone gets a scripted browser; both notice pages pass false.
    makeBrowser(true);
    _browser->loadHtml(qtText(page), QUrl(qtText(folderUrl(_parts.applicationFolder))));
}

void GpsPanel::loadFailurePage() {
    _page = Page::failure;
    const std::string page =
        failurePage(_parts.texts.getString("IDS_LOAD_FAIL"), _parts.texts.getString("IDS_CHECK_INTERNET"));
    makeBrowser(false);
    _browser->loadHtml(qtText(page), QUrl(qtText(folderUrl(_parts.applicationFolder))));
}

void GpsPanel::loadUnsetPage() {
    _page = Page::unset;
    const std::string page = failurePage(_parts.texts.getString("IDS_NO_MAP_SERVER"),
                                         _parts.texts.getString("IDS_NAME_MAP_SERVER"));
    makeBrowser(false);
    _browser->loadHtml(qtText(page), QUrl(qtText(folderUrl(_parts.applicationFolder))));
}

void GpsPanel::run(std::string script) {
    if (!_loaded || _browser == nullptr) {
        return;  // as while no browser exists: the page's initialize sets the same start state
    }
    _browser->runScript(qtText(limitScript(std::move(script))));
}

void GpsPanel::postSentence(std::string_view sentence) {
    // Only posts: the track, the texts and the browser are touched later, when the loop delivers
    // the message to handleMessage.
    _poster.post(sentence);
}

void GpsPanel::handleMessage(platform::UiMessage& message) {
    if (message.id != kSentenceMessage) {
        return;
    }
    const auto* fields = message.payloadAs<SentenceFields>();
    if (fields == nullptr) {
        return;
    }
    // No value means there is nothing new to show, so scripts, texts and repaint are all skipped.
    std::optional<GpsUpdate> changed = _track.handle(*fields);
    if (!changed) {
        return;
    }
    // Run in the order the track gives them. Before the page has loaded they are lost, but the
    // text rows below still change.
    for (std::string& script : changed->scripts) {
        run(std::move(script));
    }
    _latitude = qtText(changed->latitude);
    _longitude = qtText(changed->longitude);
    _speed = qtText(changed->speed);
    // An update without a bearing keeps the last one on show, while the other three texts are
    // replaced each time.
    if (changed->bearing) {
        _bearing = qtText(*changed->bearing);
    }
    // Repaints rows 0 to 114 only; the map below them has not changed here.
    update(0, 0, width(), kInfoRows);
}

void GpsPanel::initMap() {
    // Dropped if the page has not loaded, yet the request to centre on the next fix and the
    // clearing of the texts still take effect.
    run("initMap()");
    _track.setCentreOnNextFix(true);
    clearTexts();
}

void GpsPanel::setSkipNextMove(bool skip) {
    _track.setSkipNextMove(skip);
}

void GpsPanel::setToDirection(std::int32_t direction) {
    run("setToDirection(" + std::to_string(direction) + ")");
}

void GpsPanel::fastPlay(std::int32_t speed) {
    run("fastPlay(" + std::to_string(speed) + ")");
}

void GpsPanel::removePolyline() {
    run("removePolyline()");
}

void GpsPanel::clearTexts() {
    _latitude.clear();
    _longitude.clear();
    _speed.clear();
    _bearing.clear();
    update(0, 0, width(), kInfoRows);
}

void GpsPanel::setCentreOnNextFix() {
    _track.setCentreOnNextFix(true);
}

std::array<QString, 4> GpsPanel::infoTexts() const {
    return siteLines(_parts.texts, kInfoKeys, {_latitude, _longitude, _speed, _bearing});
}

void GpsPanel::paint(QPainter& painter) {
    const ToolPanelColors colors = ToolPanelColors::from(_parts.lnf);
    const QRect client(0, 0, width(), height());
    // The background fill covers the whole client area and so must come first; the outer outline
    // and the dividing line at y = 115 come last, on top of the rows.
    painter.fillRect(client, app::gdiColor(colors.background));
    painter.fillRect(kSiteBox, app::gdiColor(colors.siteBox));
    app::drawOutline(painter, kSiteBox, app::gdiColor(colors.frame));
    paintSiteLines(painter, infoTexts(), panelFont(), colors.text);
    app::drawOutline(painter, client, app::gdiColor(colors.frame));
    painter.setPen(app::gdiColor(colors.frame));
    painter.drawLine(0, kInfoRows, width() - 1, kInfoRows);
}

void GpsPanel::paintEvent(QPaintEvent* /*event*/) {
    paintBuffered();
}

void GpsPanel::resizeEvent(QResizeEvent* event) {
    app::PaintableWnd::resizeEvent(event);
    // The browser has fixed margins, not a layout, so each resize has to place it again.
    placeBrowser();
}

}  // namespace monitor
