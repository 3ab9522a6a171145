/*
 * Makes cell texts and icons on demand from the event list, using the wording in force when each
 * row arrived. Arrival serials link the two: setWording opens a wording at the next serial, and
 * rowText finds the newest one that starts at or before its row's serial.
 */
#include "notifier/qt/CallbackListRows.h"

#include "notifier/CallbackEventType.h"

namespace notifier {

void CallbackListRows::setWording(const app::StringTable& texts, int dateFormat, int timeFormat) {
    _wordings.emplace_back(_rows.added(), texts, dateFormat, timeFormat);
    _wordedSerial.reset();
    rowsChanged();
}

void CallbackListRows::rowsChanged() {
    // The oldest row still listed, or the next to come when none is.
    const std::uint64_t oldest = _rows.empty() ? _rows.added() : _rows.serial(_rows.size() - 1);
    // A wording goes once its successor already covers the oldest row: with wordings from 0, 5 and
    // 9 and oldest serial 6, the one from 0 is dropped and the other two stay.
    while (_wordings.size() > 1 && _wordings[1].from <= oldest) {
        _wordings.pop_front();
    }
}

const CallbackListRows::Wording& CallbackListRows::wordingOf(std::uint64_t serial) const {
    for (auto wording = _wordings.rbegin(); wording != _wordings.rend(); ++wording) {
        if (wording->from <= serial) {
            return *wording;
        }
    }
    return _wordings.front();
}

QString CallbackListRows::rowText(int row, int column) const {
    if (_wordings.empty() || row < 0 || static_cast<std::size_t>(row) >= _rows.size() || column < 0 ||
        static_cast<std::size_t>(column) >= _worded.texts.size()) {
        return {};
    }
    const std::uint64_t serial = _rows.serial(static_cast<std::size_t>(row));
    if (_wordedSerial != serial) {
        _worded = wordingOf(serial).format.row(_rows.at(static_cast<std::size_t>(row)));
        _wordedSerial = serial;
    }
    return QString::fromStdString(_worded.texts[static_cast<std::size_t>(column)]);
}

int CallbackListRows::rowImage(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _rows.size()) {
        return -1;
    }
    return callbackEventTypeIcon(_rows.at(static_cast<std::size_t>(row)).eventType);
}

}  // namespace notifier
