// torvo-callback2: the notification program.
#include <QApplication>
#include <vector>

#include "notifier/CommandLineInfo.h"
#include "notifier/qt/TorvoCallback2App.h"

int main(int argc, char** argv) {
    // Parsed from the program's own copy: QApplication takes some "-" arguments away.
    const std::vector<const char*> arguments(argv, argv + argc);
    notifier::CommandLineInfo commandLine;
    commandLine.parse(arguments);

    QApplication application(argc, argv);
    notifier::TorvoCallback2App program(commandLine);
    return program.run();
}
