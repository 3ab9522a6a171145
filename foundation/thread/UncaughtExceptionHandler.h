#pragma once

namespace foundation {

class Exception;
class Thread;

// Receives the exceptions that escape a Thread's body. It is called on the ending thread,
// which is still registered, and must not throw.
class IUncaughtExceptionHandler {
public:
    virtual ~IUncaughtExceptionHandler() = default;
    virtual void uncaught(const Thread& thread, const Exception& exception) = 0;
};

// The built-in handler: traces
// "Exception in thread \"<name>\"(ID=<id>) <exception name>: <message>\tat <function>(<file>:<line>)\n".
class DefaultUncaughtExceptionHandler final : public IUncaughtExceptionHandler {
public:
    void uncaught(const Thread& thread, const Exception& exception) override;
};

// The process's handler: the built-in one, for the whole life of the process.
IUncaughtExceptionHandler& uncaughtExceptionHandler();

}  // namespace foundation
