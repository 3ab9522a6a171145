/*
 * Fills an event record from a stored row, or lets a record point at an event kept elsewhere.
 */
#include "notifier/CallbackLog.h"

#include <cstdint>

#include "foundation/RowSet.h"

namespace notifier {

namespace {

// A null column reads as an empty string, so the two cannot be told apart afterwards.
std::string textAt(const foundation::RowSet& row, int column) {
    const char* text = row.getText(column);
    // Texts are kept whole, zero bytes included, as they were bound.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(row.getBytes(column)))
                           : std::string();
}

// The cast undoes the signed storage of a packed word bit for bit: a stored -1 comes back as
// 0xFFFFFFFF.
std::uint32_t wordAt(const foundation::RowSet& row, int column) {
    return static_cast<std::uint32_t>(row.getInt(column));
}

}  // namespace

CallbackLog CallbackLog::borrowing(const CallbackEventInfo& event) {
    CallbackLog log;
    log._borrowed = &event;
    return log;
}

void CallbackLog::load(const foundation::RowSet& row) {
    // Without this, event() would go on answering the borrowed event instead of the row just read.
    _borrowed = nullptr;
    info.dvrName = textAt(row, 1);
    info.fromIP = textAt(row, 2);
    info.dateTime = foundation::DateTime(foundation::Date::fromWord(wordAt(row, 3)),
                                         foundation::Time::fromWord(wordAt(row, 4)));
    info.eventType = row.getInt(5);
    info.eventID = row.getInt(6);
    info.eventTitle = textAt(row, 8);
    info.channel = row.getInt(9);
    info.siteAddress = textAt(row, 10);
    info.sitePort = row.getInt(11);
    info.siteMACAddress = textAt(row, 12);
}

}  // namespace notifier
