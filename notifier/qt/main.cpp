// torvo-callback2: the notification program.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/Exception.h"
#include "notifier/CommandLineInfo.h"
#include "notifier/qt/TorvoCallback2App.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/GuardedApplication.h"

int main(int argc, char** argv) {
    // Parsed from the program's own copy: QApplication takes some "-" arguments away.
    const std::vector<const char*> arguments(argv, argv + argc);
    notifier::CommandLineInfo commandLine;
    commandLine.parse(arguments);

    // Caught before anything slow starts: a signal during the start-up ends it in order too.
    std::unique_ptr<platform::TerminationSignals> termination;
    try {
        termination = std::make_unique<platform::TerminationSignals>();
    } catch (const foundation::Exception& failure) {
        std::fprintf(stderr, "torvo-callback2: SIGTERM and SIGINT cannot be caught: %s\n",
                     failure.getMessage());
        return 1;
    }
    platform::GuardedApplication application(argc, argv);
    notifier::TorvoCallback2App program(commandLine, nullptr, termination.get());
    return program.run();
}
