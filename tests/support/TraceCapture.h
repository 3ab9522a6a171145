#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Trace.h"

namespace foundation::testing {

// Installs itself as the trace sink for its lifetime and keeps every line, from any thread.
class TraceCapture final : public ITraceSink {
public:
    // Installed only once every member is built: another thread may write the moment it is.
    TraceCapture() { _previous = setTraceSink(this); }
    // The swap returns once no other thread is still writing here, so the members may go.
    ~TraceCapture() override { setTraceSink(_previous); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void write(std::string_view line) override {
        std::lock_guard lock(_mutex);
        _lines.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

private:
    ITraceSink* _previous = nullptr;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

}  // namespace foundation::testing
