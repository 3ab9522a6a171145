// torvo2: the monitoring program.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MapPage.h"
#include "monitor/Version.h"
#include "monitor/qt/Torvo2App.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/GuardedApplication.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("torvo2 %s\n", torvo2::kVersion);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(monitor::torvo2Usage(), stdout);
        return 0;
    }
    // Parsed from the program's own copy, before Qt takes some "-" arguments away.
    const std::vector<const char*> arguments(argv, argv + argc);
    monitor::CommandLineInfo commandLine;
    commandLine.parse(arguments);
    for (const std::string& warning : commandLine.warnings()) {
        std::fprintf(stderr, "torvo2: %s\n", warning.c_str());
    }

    // The map panel's browser shares its GL contexts and, as root, needs its sandbox off; both
    // must be settled before the application object exists.
    monitor::prepareBrowserSandbox(static_cast<unsigned>(::getuid()), [](std::string_view line) {
        std::fprintf(stderr, "torvo2: %s\n", std::string(line).c_str());
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Caught before anything slow starts: a signal during the start-up ends it in order too.
    std::unique_ptr<platform::TerminationSignals> termination;
    try {
        termination = std::make_unique<platform::TerminationSignals>();
    } catch (const foundation::Exception& failure) {
        std::fprintf(stderr, "torvo2: SIGTERM and SIGINT cannot be caught: %s\n", failure.getMessage());
        return 1;
    }
    platform::GuardedApplication application(argc, argv);
    monitor::Torvo2App program(std::move(commandLine), *termination);
    return program.run();
}
