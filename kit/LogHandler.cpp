/*
 * Writes each log note as one trace line naming the calling thread, and ends the process after a
 * fatal one.
 */
#include "kit/LogHandler.h"

#include <cstdlib>
#include <iterator>

#include "foundation/Trace.h"
#include "foundation/thread/NeverDestroyed.h"
#include "foundation/thread/Thread.h"

namespace netkit {

const char* DefaultLogHandler::levelText(int level) {
    static constexpr const char* texts[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
    // The caller's level is unchecked, so it is tested before indexing: 4 gives DEBUG, while 5 and
    // -1 give UNKNOWN.
    if (level < 0 || level >= static_cast<int>(std::size(texts))) {
        return "UNKNOWN";
    }
    return texts[level];
}

void DefaultLogHandler::log(int level, const char* message, const char* location) {
    const foundation::Thread& thread = foundation::Thread::currentThread();
    foundation::tracePrint("[%s] Log in thread \"%s\"(ID=%u): %s\tat %s\n", levelText(level), thread.name(),
                           thread.getId(), message != nullptr ? message : "",
                           location != nullptr ? location : "");
    // Tested after the trace so that the fatal line is issued before the process ends.
    if (level == 0) {
        std::abort();
    }
}

ILogHandler& logHandler() {
    static foundation::NeverDestroyed<DefaultLogHandler> handler;
    return handler.get();
}

}  // namespace netkit
