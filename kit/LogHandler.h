#pragma once

namespace netkit {

// Receives the storage engine's error and debug notes. Levels: 0 FATAL, 1 ERROR, 2 WARN,
// 3 INFO, 4 DEBUG; any other number reads UNKNOWN. May be called on any thread.
class ILogHandler {
public:
    virtual ~ILogHandler() = default;
    // message and location are zero-terminated texts; location may be nullptr.
    virtual void log(int level, const char* message, const char* location) = 0;
};

// The built-in handler: traces
// "[<LEVEL>] Log in thread \"<name>\"(ID=<id>): <message>\tat <location>\n" with the name and
// id of the calling Thread (the null thread's for threads the library did not start) and an
// empty location when none is given; after a FATAL line it ends the process with abort().
class DefaultLogHandler final : public ILogHandler {
public:
    void log(int level, const char* message, const char* location) override;

    // The level's text: "FATAL" .. "DEBUG", else "UNKNOWN".
    static const char* levelText(int level);
};

// The process's log handler: the built-in one, for the whole life of the process.
ILogHandler& logHandler();

}  // namespace netkit
