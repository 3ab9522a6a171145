/*
 * Records the place, code and message of an error and prints them through a formatter. Every
 * constructor ends in the one that takes all six values, which keeps name, path and function as
 * bare pointers and copies the message through setMessage. SystemException looks up the errno text
 * unless the caller passes a message. toString is virtual, and the two classes that have no real
 * location print shorter texts than the base.
 */
#include "foundation/Exception.h"

#include <cstring>

namespace foundation {

namespace {

// The GNU strerror_r may answer a static text instead of filling the buffer.
std::string_view systemText(int code, char* scratch, std::size_t size) noexcept {
    // The view may point into scratch, so it must be used while the caller's buffer still exists.
    return strerror_r(code, scratch, size);
}

}  // namespace

Exception::Exception(std::string_view message) noexcept : Exception("", "", 0, "", 0, message) {}

Exception::Exception(const char* name, int code, std::string_view message,
                     std::source_location where) noexcept
    : Exception(name, where.file_name(), static_cast<int>(where.line()), where.function_name(), code,
                message) {}

Exception::Exception(const char* name, const char* sourceFile, int line, const char* function, int code,
                     std::string_view message) noexcept
    : _name(name), _sourceFile(sourceFile), _line(line), _function(function), _code(code) {
    setMessage(message);
}

void Exception::setMessage(std::string_view message) noexcept {
    // assign may allocate, and an exception leaving this noexcept function would end the program.
    try {
        _message.assign(message);
    } catch (...) {
        _message.clear();
    }
}

void Exception::toString(IFormatable& sink) const {
    // getMessage is virtual, so a derived class that overrides it also changes the printed text;
    // the other values come straight from the fields.
    sink.format("%s: %s\tat %s(%s:%d)", _name, getMessage(), _function, _sourceFile, _line);
}

SystemException::SystemException(int code, std::source_location where) noexcept
    : SystemException("SystemException", where.file_name(), static_cast<int>(where.line()),
                      where.function_name(), code) {}

SystemException::SystemException(int code, std::string_view message, std::source_location where) noexcept
    : Exception("SystemException", where.file_name(), static_cast<int>(where.line()), where.function_name(),
                code, message) {}

SystemException::SystemException(const char* name, const char* sourceFile, int line, const char* function,
                                 int code) noexcept
    : Exception(name, sourceFile, line, function, code, {}) {
    // The base gets an empty message first, because the lookup needs a buffer that only the body
    // can hold; setMessage copies the text before scratch goes.
    char scratch[256];
    setMessage(systemText(code, scratch, sizeof scratch));
}

StandardException::StandardException(const std::exception& caught) noexcept
    : Exception("UnknownException", "unknown_file", 0, "unknown_function", 0, caught.what()) {}

void StandardException::toString(IFormatable& sink) const {
    sink.format("%s: %s", getName(), getMessage());
}

UnknownException::UnknownException() noexcept
    : Exception("UnknownException", "unknown_file", 0, "unknown_function", 0, "unknown_message") {}

void UnknownException::toString(IFormatable& sink) const {
    sink.format("%s", getName());
}

LogUpdatedException::LogUpdatedException(std::source_location where) noexcept
    : Exception("LogUpdatedException", 0, "log updated", where) {}

AssertionFailException::AssertionFailException(const char* sourceFile, int line, const char* function,
                                               std::string_view condition) noexcept
    : Exception("AssertionFailException", sourceFile, line, function, 0, condition) {}

AssertionFailException::AssertionFailException(std::string_view condition,
                                               std::source_location where) noexcept
    : AssertionFailException(where.file_name(), static_cast<int>(where.line()), where.function_name(),
                             condition) {}

}  // namespace foundation
