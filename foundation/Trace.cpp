#include "foundation/Trace.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <thread>

#include "foundation/Formatable.h"
#include "foundation/thread/Mutex.h"

namespace foundation {

namespace {

std::atomic<ITraceSink*> installedSink{nullptr};

// Writers inside a sink, counted by the parity of the epoch they read on entry. Removing a
// sink turns the epoch and waits for the writers counted under the old parity, so it returns
// only once nobody can still be inside the sink it took out, while writers entering meanwhile
// are counted apart and cannot keep it waiting. Tracing without a sink touches none of this.
std::atomic<std::uint32_t> writerEpoch{0};
std::array<std::atomic<std::uint32_t>, 2> writersInside{};
// lock rule: one installation at a time, each waiting for the writers of the sink it replaced;
// what it orders are the atomics above.
LeafMutex installation;

// A writer's stay inside the installed sink. Every access is sequentially consistent: the
// entry's count must be seen by an installation that swapped the sink after the entry read it.
class SinkUse {
public:
    SinkUse()
        : _inside(writersInside[writerEpoch.load() & 1u]),
          _sink((_inside.fetch_add(1), installedSink.load())) {}
    ~SinkUse() { _inside.fetch_sub(1); }
    SinkUse(const SinkUse&) = delete;
    SinkUse& operator=(const SinkUse&) = delete;

    ITraceSink* sink() const { return _sink; }

private:
    std::atomic<std::uint32_t>& _inside;
    ITraceSink* _sink;
};

bool noSink() {
    return installedSink.load(std::memory_order_relaxed) == nullptr;
}

// The pattern is checked where tracePrint and tracePrintf are called.
[[gnu::format(printf, 1, 0)]] void traceFormatted(const char* pattern, va_list args) {
    if (noSink()) {
        return;
    }
    const SinkUse use;
    if (use.sink() == nullptr) {
        return;
    }
    FormatableString line;
    line.vformat(pattern, args);
    use.sink()->write(line.text());
}

}  // namespace

ITraceSink* setTraceSink(ITraceSink* sink) {
    const LeafLock lock(installation);
    ITraceSink* previous = installedSink.exchange(sink);
    // Two turns, so both parities are drained: a writer may have read the epoch before the first
    // turn and be counted under either.
    for (int turn = 0; turn < 2; ++turn) {
        const std::uint32_t old = writerEpoch.fetch_add(1);
        while (writersInside[old & 1u].load() != 0) {
            std::this_thread::yield();
        }
    }
    return previous;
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
    if (noSink() || object == nullptr) {
        return;
    }
    const SinkUse use;
    ITraceSink* sink = use.sink();
    if (sink == nullptr) {
        return;
    }
    FormatableString line;
    sink->write(object->formatTo(line));
}

void traceObject(const char* label, const IStringConvertable* object) {
    if (noSink()) {
        return;
    }
    const SinkUse use;
    ITraceSink* sink = use.sink();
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
