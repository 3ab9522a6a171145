#pragma once

#include <memory>

#include "foundation/UniqueFd.h"
#include "monitor/CommandLineInfo.h"

namespace platform {
class TerminationSignals;
}

namespace monitor {

// The monitoring program: its UI loop, the Qt forms of the window's seams, and its one main
// window, run by the application's event loop. Made after QApplication.
class Torvo2App {
public:
    // The program's own parse of its arguments, made before Qt saw them. termination: SIGTERM and
    // SIGINT, caught from before the application object was made, so that one coming during the
    // start-up is the program's to end in order; it must outlive the object.
    Torvo2App(CommandLineInfo commandLine, platform::TerminationSignals& termination);
    ~Torvo2App();
    Torvo2App(const Torvo2App&) = delete;
    Torvo2App& operator=(const Torvo2App&) = delete;

    // A secondary copy's parent (LoginHandOver.h's watchParent): when it ends, the program
    // ends as on SIGTERM. Nothing when it is invalid.
    void endWithParent(foundation::UniqueFd parent) { _parent = std::move(parent); }

    // 0 once the window ends the program after a confirmed close or a cancelled login; non-zero
    // after a start-up failure it reported.
    int run();

private:
    class Running;
    CommandLineInfo _commandLine;
    platform::TerminationSignals& _signals;
    foundation::UniqueFd _parent;
    std::unique_ptr<Running> _running;
};

// The text of --help: the switches the program reads.
const char* torvo2Usage();

}  // namespace monitor
