// monitorstub: a stand-in for the monitoring program in the notification program's tests.
//
//     monitorstub [ARGUMENT...]                  records its start (argv, cwd, environment names,
//                                                TORVO_APP_DIR)
//     monitorstub send LINE [--socket PATH]      sends one channel request, prints the reply
//     monitorstub --accept-drops                 a window that records dropped connection items
//
// Started with anything but "send" it appends a start record to TORVO_STUB_RECORD and exits 0.
// "send" prints the reply line, records {"send": LINE, "reply": REPLY}, and exits 0 on "OK",
// 1 on another reply and 2 when no reply came (the reason goes to standard error).

#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramChannel.h"
#include "tools/monitorstub/DropWindow.h"
#include "tools/monitorstub/StubRecord.h"

extern char** environ;

namespace {

int usage() {
    std::fputs(
        "usage: monitorstub [ARGUMENT...]\n"
        "       monitorstub send LINE [--socket PATH]\n"
        "       monitorstub --accept-drops\n",
        stderr);
    return 2;
}

int sendRequest(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 && !(arguments.size() == 4 && arguments[2] == "--socket")) {
        return usage();
    }
    const std::string& line = arguments[1];
    try {
        const std::filesystem::path socket =
            arguments.size() == 4 ? std::filesystem::path(arguments[3]) : platform::notifierSocketPath();
        const std::string reply = platform::ProgramChannelClient::request(socket, line);
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
        monitorstub::appendRecord("{\"send\": " + monitorstub::jsonString(line) +
                                  ", \"reply\": " + monitorstub::jsonString(reply) + "}");
        return reply == "OK" ? 0 : 1;
    } catch (const platform::ProgramChannelException& error) {
        std::fprintf(stderr, "monitorstub: %s\n", error.getMessage());
        monitorstub::appendRecord("{\"send\": " + monitorstub::jsonString(line) +
                                  ", \"error\": " + monitorstub::jsonString(error.getMessage()) + "}");
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "send") {
        return sendRequest(arguments);
    }
    if (arguments.size() == 1 && arguments[0] == "--accept-drops") {
        QApplication application(argc, argv);
        monitorstub::DropWindow window;
        window.show();
        return QApplication::exec();
    }
    std::error_code ignored;
    const std::filesystem::path cwd = std::filesystem::current_path(ignored);
    if (!monitorstub::appendRecord(monitorstub::startRecord(arguments, cwd, environ))) {
        std::fputs("monitorstub: cannot write the record\n", stderr);
        return 2;
    }
    return 0;
}
