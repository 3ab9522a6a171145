#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Trace.h"
#include "tests/support/LineLog.h"

namespace foundation::testing {

// Installs itself as the trace sink for its lifetime and keeps every line, from any thread.
class TraceCapture final : public ITraceSink, public testsupport::LineLog {
public:
    // Installed only once every member is built: another thread may write the moment it is.
    TraceCapture() { _previous = setTraceSink(this); }
    // The swap returns once no other thread is still writing here, so the lines may go.
    ~TraceCapture() override { setTraceSink(_previous); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void write(std::string_view line) override { add(std::string(line)); }

private:
    ITraceSink* _previous = nullptr;
};

}  // namespace foundation::testing
