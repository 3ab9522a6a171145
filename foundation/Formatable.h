#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace foundation {

// A printf-style text sink. format() replaces the sink's content with the formatted text.
// Implementations supply vformat(); the SQL sink formats with SQLite's printf, the fixed
// buffers with vsnprintf.
class IFormatable {
public:
    virtual ~IFormatable() = default;

    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, pattern);
        vformat(pattern, args);
        va_end(args);
    }
    virtual void vformat(const char* pattern, va_list args) __attribute__((format(printf, 2, 0))) = 0;
    // The formatted text, zero-terminated; valid until the sink changes.
    virtual const char* text() const = 0;
};

// An object that can render itself as one line of text.
class IStringConvertable {
public:
    virtual ~IStringConvertable() = default;

    // Formats this object's text into the sink with one format() call, replacing its content.
    virtual void toString(IFormatable& sink) const = 0;

    const char* formatTo(IFormatable& sink) const {
        toString(sink);
        return sink.text();
    }
};

// A fixed sink of N bytes that cuts what does not fit. After a cut the text holds its first
// N - 1 characters and the buffer counts as full: every later append() answers false until
// format() starts afresh.
template <std::size_t N>
class FormatableBuffer final : public IFormatable {
    static_assert(N >= 2, "a FormatableBuffer needs room for one character and its terminator");

public:
    FormatableBuffer() = default;
    explicit FormatableBuffer(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, pattern);
        vformat(pattern, args);
        va_end(args);
    }

    void vformat(const char* pattern, va_list args) override __attribute__((format(printf, 2, 0))) {
        _length = 0;
        _text[0] = '\0';
        formatAtEnd(pattern, args);
    }

    // Formats at the end of the text; true when the whole output fitted.
    bool append(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, pattern);
        const bool fitted = vappend(pattern, args);
        va_end(args);
        return fitted;
    }
    bool vappend(const char* pattern, va_list args) __attribute__((format(printf, 2, 0))) {
        if (N - _length <= 1) {
            return false;
        }
        return formatAtEnd(pattern, args);
    }

    const char* text() const override { return _text; }
    std::string_view view() const { return {_text, _length}; }
    std::size_t length() const { return _length; }
    static constexpr std::size_t capacity() { return N; }
    bool isFull() const { return N - _length <= 1; }

private:
    bool formatAtEnd(const char* pattern, va_list args) __attribute__((format(printf, 2, 0))) {
        const std::size_t room = N - _length;
        const int written = std::vsnprintf(_text + _length, room, pattern, args);
        if (written < 0) {  // an encoding error: keep what was there
            _text[_length] = '\0';
            return false;
        }
        if (static_cast<std::size_t>(written) >= room) {
            _length = N - 1;
            return false;
        }
        _length += static_cast<std::size_t>(written);
        return true;
    }

    std::size_t _length = 0;
    char _text[N] = {};
};

// A sink that grows to hold the whole text: for trace lines, exception texts and patterns whose
// output has no fixed bound.
class FormatableString final : public IFormatable {
public:
    FormatableString() = default;

    void vformat(const char* pattern, va_list args) override __attribute__((format(printf, 2, 0)));
    const char* text() const override { return _text.c_str(); }
    const std::string& str() const { return _text; }

private:
    std::string _text;
};

}  // namespace foundation
