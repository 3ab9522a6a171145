#include "foundation/Trace.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "foundation/Formatable.h"

namespace foundation {

namespace {

std::atomic<ITraceSink*> installedSink{nullptr};

// The pattern is checked where tracePrint and tracePrintf are called.
[[gnu::format(printf, 1, 0)]] void traceFormatted(const char* pattern, va_list args) {
    ITraceSink* sink = installedSink.load(std::memory_order_acquire);
    if (sink == nullptr) {
        return;
    }
    FormatableString line;
    line.vformat(pattern, args);
    sink->write(line.text());
}

}  // namespace

ITraceSink* setTraceSink(ITraceSink* sink) {
    return installedSink.exchange(sink, std::memory_order_acq_rel);
}

bool isTracing() {
    return installedSink.load(std::memory_order_acquire) != nullptr;
}

void tracePrint(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    traceFormatted(pattern, args);
    va_end(args);
}

void tracePrintf(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    traceFormatted(pattern, args);
    va_end(args);
}

void traceObject(const IStringConvertable* object) {
    ITraceSink* sink = installedSink.load(std::memory_order_acquire);
    if (sink == nullptr || object == nullptr) {
        return;
    }
    FormatableString line;
    sink->write(object->formatTo(line));
}

void traceObject(const char* label, const IStringConvertable* object) {
    ITraceSink* sink = installedSink.load(std::memory_order_acquire);
    if (sink == nullptr) {
        return;
    }
    std::string line(label != nullptr ? label : "");
    if (object != nullptr) {
        FormatableString text;
        object->toString(text);
        line += text.str();
    }
    sink->write(line);
}

}  // namespace foundation
