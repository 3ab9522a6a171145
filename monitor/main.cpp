// torvo2: the monitoring program.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/CommandLineInfo.h"
#include "monitor/Version.h"
#include "monitor/qt/Torvo2App.h"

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

    // The map panel's browser shares its GL contexts, which must be settled before the application
    // object exists; its sandbox is settled where the browser is made (makeBrowserFrame).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    monitor::Torvo2App program(std::move(commandLine));
    return program.run();
}
