#pragma once

#include <unistd.h>

namespace foundation {

// Owns one file descriptor and closes it when it goes, so that no path (a throw among them)
// leaks it. Moves, never copies; -1 owns nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : _fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    // Closes what it owned and owns fd instead.
    void reset(int fd = -1) {
        if (_fd >= 0) {
            ::close(_fd);
        }
        _fd = fd;
    }

private:
    int _fd = -1;
};

}  // namespace foundation
