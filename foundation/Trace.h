#pragma once

#include <string_view>

namespace foundation {

class IStringConvertable;

// Receives the lines of the debug trace. The shipped programs install none, so the trace
// costs only the evaluation of its arguments; tests install one to capture lines.
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    virtual void write(std::string_view line) = 0;
};

// Installs the sink (nullptr: none) and answers the one it replaces, once no thread is still
// writing into that one: the caller may destroy it on return. A sink may be called from any
// thread at once; its write must not install a sink itself (it would wait for itself).
ITraceSink* setTraceSink(ITraceSink* sink);
// A sink is installed: what only a printing trace needs may be prepared.
bool isTracing();

// Warnings, uncaught-exception reports and log-handler lines.
void tracePrint(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Thread start and finish, tree checks, suspend and resume of looping threads.
void tracePrintf(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// The text of an exception or an identifier; nullptr traces nothing.
void traceObject(const IStringConvertable* object);
// One line: the label, then the object's text; nothing is formatted while no sink is installed.
void traceObject(const char* label, const IStringConvertable* object);

}  // namespace foundation
