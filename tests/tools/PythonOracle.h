#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// Byte layouts computed by python3's struct module, an oracle that shares nothing with the C++
// writers it checks. A test gathers its expressions and runs them in one interpreter.
namespace recsim::testing {

// Helpers every expression may use: pkt(type, payload) frames and pads a packet; fixed(text, n)
// is a fixed text of n bytes; T and F are the wire's bools.
inline constexpr const char* kPythonPrelude = R"PY(
import struct, sys
def pad(b): return b + b'\0' * (-len(b) % 4)
def pkt(t, p):
    p = pad(p)
    return struct.pack('>HHI', 0x0617, t, len(p)) + p
def fixed(s, n):
    b = s.encode()[:n]
    return b + b'\0' * (n - len(b))
T = b'\xff'
F = b'\0'
)PY";

// Evaluates each expression (a bytes value) and answers the bytes, in order.
inline std::vector<std::vector<std::uint8_t>> pythonBytes(const std::vector<std::string>& expressions) {
    std::string script = kPythonPrelude;
    for (const std::string& expression : expressions) {
        script += "sys.stdout.write((" + expression + ").hex() + '\\n')\n";
    }
    const Finished run = runToEnd({PYTHON3_EXECUTABLE, "-c", script});
    if (!run.status || *run.status != 0) {
        throw std::runtime_error("python3 failed: " + run.output);
    }
    std::vector<std::vector<std::uint8_t>> results;
    std::size_t at = 0;
    while (at < run.output.size()) {
        const std::size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end - at);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        }
        results.push_back(std::move(bytes));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    if (results.size() != expressions.size()) {
        throw std::runtime_error("python3 answered " + std::to_string(results.size()) + " lines for " +
                                 std::to_string(expressions.size()) + " expressions: " + run.output);
    }
    return results;
}

}  // namespace recsim::testing
