#pragma once

#include <filesystem>
#include <memory>
#include <span>

#include "notifier/CommandLineInfo.h"

namespace platform {
class TerminationSignals;
}

namespace notifier {

class NotifierPrompts;

// The notification program: its start-up in order, its one window run by the application's
// event loop, and its end in order. Made after QApplication; run() answers the exit status.
class TorvoCallback2App {
public:
    // The program's own copy of the arguments, parsed before Qt saw them. prompts answers the
    // program's boxes (null: real message boxes); termination: SIGTERM and SIGINT as caught before
    // the application object was made (null: caught from run on). Both must outlive the object.
    explicit TorvoCallback2App(const CommandLineInfo& commandLine, NotifierPrompts* prompts = nullptr,
                               platform::TerminationSignals* termination = nullptr);
    ~TorvoCallback2App();
    TorvoCallback2App(const TorvoCallback2App&) = delete;
    TorvoCallback2App& operator=(const TorvoCallback2App&) = delete;

    // 0 after Close (or a hand-over to the running instance, or SIGTERM/SIGINT), 1 after a
    // fatal start-up error.
    int run();

private:
    class Running;
    CommandLineInfo _commandLine;
    NotifierPrompts* _prompts;
    platform::TerminationSignals* _signals;
    std::filesystem::path _applicationFolder;
    std::unique_ptr<Running> _running;
};

}  // namespace notifier
