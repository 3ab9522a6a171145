// torvo2: the monitoring program.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgramVersion.h"
#include "foundation/Exception.h"
#include "foundation/UniqueFd.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/LoginHandOver.h"
#include "monitor/qt/Torvo2App.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/GuardedApplication.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The version the debug log's start line and the debug dialog give, from the same note.
        const app::ProgramVersion version = app::ProgramVersion::running();
        std::printf("torvo2 %s %s\n", version.numbers().c_str(), version.buildLabel().c_str());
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
    // A copy on a secondary monitor: its login, read before anything else opens a descriptor,
    // and its parent, whose end ends it.
    foundation::UniqueFd parentWatch;
    if (!commandLine.loginDescriptor().empty()) {
        std::string refusal;
        const pid_t parent = ::getppid();
        std::optional<monitor::HandedLogin> login = monitor::receiveHandedLogin(
            commandLine.loginDescriptor(), parent, monitor::kHandedLoginWaitMs, refusal);
        if (login) {
            parentWatch = monitor::watchParent(parent);
            if (!parentWatch.valid()) {
                login.reset();
                refusal = "the program that started this copy has ended";
            }
        }
        if (login) {
            commandLine.setHandedLogin(std::move(*login));
        } else {
            std::fprintf(stderr, "torvo2: no login is taken from /login-fd: (%s); the login dialog asks\n",
                         refusal.c_str());
        }
    }

    // The map panel's browser shares its GL contexts, which must be settled before the application
    // object exists; its sandbox is settled where the browser is made (makeBrowserFrame).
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
    program.endWithParent(std::move(parentWatch));
    return program.run();
}
