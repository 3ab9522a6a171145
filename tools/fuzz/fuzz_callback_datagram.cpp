// Fuzz target: the event datagram parser, the only parser of bytes any host may send the
// notification program. Each input is one datagram as the receiver would take it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/StringTable.h"
#include "foundation/Utf8.h"
#include "foundation/logging/ILogContainer.h"
#include "foundation/logging/LogReader.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackEventRow.h"
#include "notifier/CallbackLog.h"
#include "notifier/CallbackLogger.h"
#include "tools/fuzz/CallbackDatagramReference.h"

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_callback_datagram: %s\n", what);
        std::abort();
    }
}

// The parser has to turn 0x1F into a comma and end its text at a zero byte, so either one left in
// a text means that a step was missed.
bool holdsNoSeparatorOrZero(std::string_view text) {
    return text.find('\x1f') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// A page of one row: the index is ignored, so the reader must be asked for a single record, or
// later ones would overwrite the first.
class OneRow : public foundation::ILogContainer {
public:
    foundation::ILoggable& itemAt(int) override { return log; }
    notifier::CallbackLog log;
};

// The statics make the log once per process, so records of earlier inputs can still be in it when
// the next input runs.
notifier::CallbackLogger& memoryLog() {
    static notifier::CallbackLogger logger(16);
    static const bool opened = (logger.open(":memory:"), true);
    check(opened, "log not open");
    return logger;
}

}  // namespace

// Parses the input, checks what must hold for any record, compares it with the reference, then
// sends it through the list row and the log. A broken property aborts; the return value is 0
// otherwise.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The receiver hands over at most the bytes its buffer takes.
    const std::size_t taken = size < notifier::kMaxCallbackDatagram ? size : notifier::kMaxCallbackDatagram;
    const std::string_view bytes(reinterpret_cast<const char*>(data), taken);
    const notifier::CallbackEventInfo event = notifier::parseCallbackDatagram(bytes, "127.0.0.1");

    check(holdsNoSeparatorOrZero(event.dvrName), "name holds 0x1F or a zero byte");
    check(holdsNoSeparatorOrZero(event.eventTitle), "title holds 0x1F or a zero byte");
    check(event.dvrName != " ", "name is one blank");
    check(event.dateTime.time().word() < (1u << 24), "time keeps its top byte");
    // IDs are stored one higher than sent, so even the lowest, INT32_MIN, becomes -2147483647;
    // INT32_MIN itself could come from INT32_MAX wrapping round.
    check(event.eventID != INT32_MIN, "event id overflowed");

    const notifier::CallbackEventInfo reference =
        fuzz::referenceCallbackDatagram(bytes.data(), bytes.size(), "127.0.0.1");
    check(event == reference, "record differs from the reference splitter");

    static const app::StringTable texts;
    const notifier::CallbackEventRow row = notifier::makeCallbackEventRow(event, texts, 0, 0);
    for (const std::string& text : row.texts) {
        check(foundation::isValidUtf8(text), "row text is not valid UTF-8");
    }
    // Cutting a name that already fits changes nothing, so an equal size proves the row was cut.
    check(foundation::cutUtf16Units(row.texts[1], notifier::kCallbackRowTextUnits).size() ==
              row.texts[1].size(),
          "name longer than the list's cut");

    notifier::CallbackLogger& logger = memoryLog();
    logger.log(notifier::CallbackLog(event));
    OneRow page;
    foundation::LogReader reader;
    int count = 1;
    reader.first(logger, page, count, false);
    // Holds only if first() delivers the newest record, the one just logged, and leaves count at
    // the one row asked for.
    check(count == 1 && page.log.info == event, "record changed on its way through the log");
    return 0;
}
