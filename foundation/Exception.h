#pragma once

#include <cerrno>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include "foundation/Formatable.h"

namespace foundation {

// The base of every error of the system. An exception records where it was thrown (class
// name, source path, line, the full signature of the throwing function), a code whose meaning
// depends on the class, and a message. Exceptions are thrown by value and caught by
// reference; constructing one never throws (a message that cannot be stored is left empty).
//
// The name, source path and signature are static texts of the program; a throw site passes
// its class name as a literal and lets the location default to its own.
class Exception : public IStringConvertable {
public:
    // Only a message; the other texts are empty, line and code 0.
    explicit Exception(std::string_view message) noexcept;
    Exception(const char* name, int code, std::string_view message,
              std::source_location where = std::source_location::current()) noexcept;
    Exception(const char* name, const char* sourceFile, int line, const char* function, int code,
              std::string_view message) noexcept;

    // "%s: %s\tat %s(%s:%d)" with name, message, function, source path and line.
    void toString(IFormatable& sink) const override;
    virtual int getCode() const { return _code; }
    virtual const char* getMessage() const { return _message.c_str(); }

    const char* getName() const { return _name; }
    const char* getSourceFile() const { return _sourceFile; }
    int getLine() const { return _line; }
    const char* getFunction() const { return _function; }

protected:
    void setMessage(std::string_view message) noexcept;

private:
    const char* _name;
    const char* _sourceFile;
    int _line;
    const char* _function;
    int _code;
    std::string _message;
};

// A failed system call: the code is the errno value (taken at the throw site unless given)
// and the message its system text.
class SystemException : public Exception {
public:
    explicit SystemException(int code = errno,
                             std::source_location where = std::source_location::current()) noexcept;
    // The same with the caller's message instead of the system's text (one that names the file).
    SystemException(int code, std::string_view message,
                    std::source_location where = std::source_location::current()) noexcept;
    SystemException(const char* name, const char* sourceFile, int line, const char* function,
                    int code) noexcept;
};

// A standard-library exception caught where only Exceptions are expected. Its location is
// unknown: the texts read "UnknownException", "unknown_file", "unknown_function".
class StandardException : public Exception {
public:
    explicit StandardException(const std::exception& caught) noexcept;
    // "%s: %s" with name and message.
    void toString(IFormatable& sink) const override;
};

// Something thrown that is neither an Exception nor a standard exception.
class UnknownException : public Exception {
public:
    UnknownException() noexcept;
    // The name alone: "UnknownException".
    void toString(IFormatable& sink) const override;
};

// A log changed under a reader that does not tolerate it.
class LogUpdatedException : public Exception {
public:
    explicit LogUpdatedException(std::source_location where = std::source_location::current()) noexcept;
};

// A checked condition did not hold; the condition's text is the message.
class AssertionFailException : public Exception {
public:
    AssertionFailException(const char* sourceFile, int line, const char* function,
                           std::string_view condition) noexcept;
    explicit AssertionFailException(std::string_view condition,
                                    std::source_location where = std::source_location::current()) noexcept;
};

}  // namespace foundation
