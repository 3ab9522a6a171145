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
    const bool existed = foundation::File::exists(path.c_str());
    if (!existed) {
        createPrivateFile(path);
    }
    _table.openConnection(path, _busyTimeoutMs);
    try {
        if (existed) {
            // A file that holds other tables but no settings table opens; its reads then fail.
            _table.ensureTable();
        } else {
            // The other program may be creating the same file: the write lock is taken before
            // anything is read, the table is made unless there, and the defaults skip present
            // keys, all in one transaction.
            foundation::MutexLock lock(_mutex);
            SetupTransaction creation = _table.beginImmediate();
            _table.createTable();
            writeDefaults(_table);
            creation.commit();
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
