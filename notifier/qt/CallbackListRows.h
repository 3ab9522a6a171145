#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

#include "app/StringTable.h"
#include "app/ui/Lists.h"
#include "notifier/CallbackEventList.h"
#include "notifier/CallbackEventRow.h"

namespace notifier {

// The window's list rows as the list asks for them: the event list's rows, each worded with the
// formats and language that were current when it arrived, so a settings change words only the
// rows after it. Texts are made only for the rows the list paints or reads.
class CallbackListRows final : public app::IReportRows {
public:
    // The event list must outlive this.
    explicit CallbackListRows(const CallbackEventList& rows) : _rows(rows) {}

    // The wording of the rows from the next one to arrive. The texts are copied: a language
    // loaded into the same table later leaves the rows before it as they were.
    void setWording(const app::StringTable& texts, int dateFormat, int timeFormat);
    // Forgets the wordings of rows that left the list.
    void rowsChanged();

    QString rowText(int row, int column) const override;
    int rowImage(int row) const override;

private:
    // The wording of the rows from serial `from` on.
    struct Wording {
        Wording(std::uint64_t first, const app::StringTable& table, int dateFormat, int timeFormat)
            : from(first), texts(table), format(texts, dateFormat, timeFormat) {}
        Wording(const Wording&) = delete;
        Wording& operator=(const Wording&) = delete;

        std::uint64_t from;
        app::StringTable texts;
        CallbackEventRowFormat format;  // refers to texts
    };

    const Wording& wordingOf(std::uint64_t serial) const;

    const CallbackEventList& _rows;
    std::deque<Wording> _wordings;  // oldest first; never moved once made
    // The last row worded: the list asks for a row's columns one after another.
    mutable std::optional<std::uint64_t> _wordedSerial;
    mutable CallbackEventRow _worded;
};

}  // namespace notifier
