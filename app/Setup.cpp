#include "app/Setup.h"

#include <vector>

#include "app/PrivateFile.h"
#include "foundation/File.h"

namespace app {

Setup::Setup(SetupDefaults& defaults, int busyTimeoutMs)
    : _defaults(defaults), _busyTimeoutMs(busyTimeoutMs) {}

Setup& Setup::getInstance() {
    return foundation::getInstance<Setup>();
}

void Setup::open(const std::string& path) {
    if (!foundation::File::exists(path.c_str())) {
        createPrivateFile(path);
    }
    _table.openConnection(path, _busyTimeoutMs);
    try {
        // Both programs may be making the same new file: under the write lock, a file that holds
        // nothing yet (this program's new one, or the other's before it took the lock) gets the
        // table and the defaults in one transaction, from whichever program locks it first; the
        // other then finds them. A file that holds a table gets nothing; one that holds other
        // tables but no settings table opens, and its reads then fail.
        {
            foundation::MutexLock lock(_mutex);
            SetupTransaction look = _table.beginImmediate();
            if (_table.holdsNoTable()) {
                _table.createTable();
                writeDefaults(_table);
            }
            look.commit();
        }
        afterOpen(_table);
    } catch (...) {
        _table.close();
        throw;
    }
}

void Setup::writeDefaults(SetupTable& table) {
    foundation::MutexLock lock(_mutex);
    table.insertIntIfMissing("Magic", 0x4B0083);
    table.insertTextIfMissing("Version", "1.0.0");
    table.insertIntIfMissing("Initialized", 1);
    table.insertIntIfMissing("system/LiveReconnectable", 1);
    table.insertIntIfMissing("system/SecondaryMonitor", 0);
    table.insertIntIfMissing("system/EventPopupDuration", 10);
    table.insertIntIfMissing("display/Language", _defaults.language);
    table.insertIntIfMissing("display/Font", 0);
    table.insertIntIfMissing("display/DateFormat", _defaults.dateFormat);
    table.insertIntIfMissing("display/TimeFormat", _defaults.timeFormat);
    table.insertIntIfMissing("display/AlphaBlending", 1);
    table.insertIntIfMissing("display/VideoAcceleration", 1);
    table.insertIntIfMissing("display/VideoOverlay", 1);
    table.insertIntIfMissing("display/AspectRatio", 1);
    table.insertIntIfMissing("sequence/Duration", 10);
    table.insertIntIfMissing("callback/Port", 10110);
    table.insertIntIfMissing("callback/AutoRunnable", 0);
    table.insertIntIfMissing("app/AudioVolume", 50);
    table.insertIntIfMissing("app/AudioMuted", 0);
    table.insertIntIfMissing("app/SitePanelVisible", _defaults.sitePanelVisible);
    table.insertIntIfMissing("app/ToolPanelVisible", _defaults.toolPanelVisible);
}

int Setup::getInt(std::string_view key, int fallback) {
    foundation::MutexLock lock(_mutex);
    return _table.getInt(key, fallback);
}

bool Setup::getBool(std::string_view key, bool fallback) {
    foundation::MutexLock lock(_mutex);
    return _table.getBool(key, fallback);
}

SetupTransaction Setup::begin() {
    return SetupTransaction(_table, &_mutex, "BEGIN;");
}

void Setup::addListener(ISetupListener* listener) {
    _listeners.insert(listener);
}

void Setup::removeListener(ISetupListener* listener) {
    _listeners.erase(listener);
}

bool Setup::hasListener(const ISetupListener* listener) const {
    return _listeners.contains(const_cast<ISetupListener*>(listener));
}

void Setup::notifyListeners(int flags) {
    // A listener may remove itself or another while it is told (a window closing on the change),
    // so the walk goes over a copy and skips whoever left before their turn.
    const std::vector<ISetupListener*> told(_listeners.begin(), _listeners.end());
    for (ISetupListener* listener : told) {
        if (_listeners.contains(listener)) {
            listener->onSetupChanged(flags);
        }
    }
}

bool Setup::exportTo(const std::string& path) {
    foundation::MutexLock lock(_mutex);
    return _table.exportTo(path);
}

bool Setup::importFrom(const std::string& path) {
    foundation::MutexLock lock(_mutex);
    return _table.importFrom(path, {"Magic", "Version"});
}

}  // namespace app
