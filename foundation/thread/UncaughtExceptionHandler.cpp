/*
 * Reports an exception that escaped a thread's body as one trace line, through a single handler
 * shared by the whole process.
 */
#include "foundation/thread/UncaughtExceptionHandler.h"

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/thread/NeverDestroyed.h"
#include "foundation/thread/Thread.h"

namespace foundation {

void DefaultUncaughtExceptionHandler::uncaught(const Thread& thread, const Exception& exception) {
    tracePrint("Exception in thread \"%s\"(ID=%u) %s: %s\tat %s(%s:%d)\n", thread.name(), thread.getId(),
               exception.getName(), exception.getMessage(), exception.getFunction(),
               exception.getSourceFile(), exception.getLine());
}

IUncaughtExceptionHandler& uncaughtExceptionHandler() {
    // The first call constructs it; C++ makes other threads calling at that moment wait.
    static NeverDestroyed<DefaultUncaughtExceptionHandler> handler;
    return handler.get();
}

}  // namespace foundation
