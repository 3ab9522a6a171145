/*
 * Acts as a hidden, inert widget behind several panel and tree interfaces and keeps a log of the
 * calls made to it. Each interface method passes its name to record, which appends it under
 * _mutex, and calls returns a copy of the log taken under the same mutex. Arguments are dropped,
 * apart from the direction in setOrder, and the queries answer with an empty optional.
 */
#include "monitor/qt/PanelPlaceholder.h"

#include "app/Site.h"

namespace monitor {

PanelPlaceholder::PanelPlaceholder(std::string_view name, QWidget* parent) : QWidget(parent) {
    // A string_view need not end in a zero, so its length is passed along.
    setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // An explicit hide keeps the widget hidden when its parent is shown; without it, the child
    // would appear together with the parent.
    hide();
}

std::vector<std::string> PanelPlaceholder::calls() const {
    foundation::LeafLock lock(_mutex);
    // The copy is made before the lock is released, so the caller can walk it while another thread
    // records.
    return _calls;
}

void PanelPlaceholder::record(const char* call) {
    foundation::LeafLock lock(_mutex);
    _calls.emplace_back(call);
}

void PanelPlaceholder::showConnectionState(const app::Site&) {
    record("showConnectionState");
}
std::optional<TreeRecordItem> PanelPlaceholder::selectedSite() {
    record("selectedSite");
    // The caller sees the same as with no site selected.
    return std::nullopt;
}
void PanelPlaceholder::setFavoriteActive(const app::Favorite&, bool) {
    record("setFavoriteActive");
}
std::optional<TreeRecordItem> PanelPlaceholder::selectedFavorite() {
    record("selectedFavorite");
    return std::nullopt;
}
std::optional<app::Site> PanelPlaceholder::findSite(std::string_view) {
    record("findSite");
    return std::nullopt;
}
void PanelPlaceholder::updateSiteState(const app::Site&) {
    record("updateSiteState");
}
void PanelPlaceholder::setSiteInfo(std::string_view, std::string_view, std::string_view, std::string_view,
                                   const std::vector<std::string>&) {
    record("setSiteInfo");
}
void PanelPlaceholder::clearSiteInfo() {
    record("clearSiteInfo");
}
void PanelPlaceholder::updateVideoLoss(int, std::uint32_t) {
    record("updateVideoLoss");
}
void PanelPlaceholder::updateMotion(int, std::uint32_t) {
    record("updateMotion");
}
void PanelPlaceholder::updateSensors(int, std::uint32_t) {
    record("updateSensors");
}
void PanelPlaceholder::updateAlarms(int, std::uint32_t) {
    record("updateAlarms");
}
// Logs the same name as the five-argument overload, so the log does not tell the two apart.
void PanelPlaceholder::setSiteInfo(std::string_view, std::string_view, std::string_view, std::string_view) {
    record("setSiteInfo");
}
void PanelPlaceholder::clear() {
    record("clear");
}
void PanelPlaceholder::setPresetLabels(const std::vector<std::string>&) {
    record("setPresetLabels");
}
void PanelPlaceholder::reset() {
    record("reset");
}
void PanelPlaceholder::setSuppressed(bool) {
    record("setSuppressed");
}
void PanelPlaceholder::setJumpRequested(bool) {
    record("setJumpRequested");
}
void PanelPlaceholder::setOrder(bool forward) {
    // The direction is part of the logged text, so a change of order can be read from the log.
    record(forward ? "setOrder(forward)" : "setOrder(backward)");
}
void PanelPlaceholder::addLine(std::string_view, bool, bool) {
    record("addLine");
}
void PanelPlaceholder::postSentence(std::string_view) {
    record("postSentence");
}
void PanelPlaceholder::initMap() {
    record("initMap");
}
void PanelPlaceholder::setSkipNextMove(bool) {
    record("setSkipNextMove");
}
void PanelPlaceholder::setToDirection(std::int32_t) {
    record("setToDirection");
}
void PanelPlaceholder::fastPlay(std::int32_t) {
    record("fastPlay");
}
void PanelPlaceholder::removePolyline() {
    record("removePolyline");
}
void PanelPlaceholder::clearTexts() {
    record("clearTexts");
}
void PanelPlaceholder::setCentreOnNextFix() {
    record("setCentreOnNextFix");
}

}  // namespace monitor
