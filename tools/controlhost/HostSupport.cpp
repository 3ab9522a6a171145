/*
 * Reads the options the commands have in common, hosts one control in a window or headless, and
 * counts the checks that fail. A HostWindow creates its control in the constructor; a command then
 * calls show if it wants a view, init, its own work with pumpUntil or pumpFor to let events
 * arrive, and finish. The control's notices are delivered while the host pumps, so code waiting
 * for an event has to wait through these methods. Failures are gathered in a Checks object that
 * the caller owns and passes along.
 */
#include "tools/controlhost/HostSupport.h"

#include "control/automation/OleDate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace controlhost {

// A file that cannot be read or is empty gives nullopt and does not fall back to the environment.
// An empty first line is still an answer: the empty password.
std::optional<std::string> hostPassword(const std::optional<std::string>& passwordFile) {
    if (passwordFile) {
        std::ifstream file(*passwordFile);
        std::string line;
        if (!file || !std::getline(file, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (const char* fromEnvironment = std::getenv("TORVO_PASSWORD"))
        return std::string(fromEnvironment);
    return std::nullopt;
}

// Layout L is a page of (L + 1) x (L + 1) tiles. For 5 tiles, 1 and 4 are too few and 9 is enough,
// so the result is 2. More than 64 tiles still give 7.
int pageLayoutFor(int tiles) {
    constexpr int kLargestLayout = 7;
    int layout = 0;
    while (layout < kLargestLayout && (layout + 1) * (layout + 1) < tiles)
        ++layout;
    return layout;
}

bool parseHostPort(const char* text, std::string& host, int& port) {
    // Splitting at the last colon leaves earlier ones in the host: "::1:8016" gives "::1" and
    // 8016. The outputs are written only after the port has passed.
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text)
        return false;
    char* end = nullptr;
    const long value = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || value <= 0 || value > 65535)
        return false;
    host.assign(text, static_cast<std::size_t>(colon - text));
    port = static_cast<int>(value);
    return true;
}

std::optional<foundation::DateTime> parseRecorderTime(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The extra %c catches trailing text: a clean time fills exactly six fields, while "12:00:00x"
    // fills seven and is refused.
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    const foundation::DateTime time(y, mo, d, h, mi, s);
    if (!velmora::toOleDate(time))
        return std::nullopt;
    return time;
}

OptionTaken takeWindowOption(int argc, char** argv, int& i, WindowChoice& choice) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--window" || option == "--headless") {
        // A later --window or --headless overrides an earlier one.
        choice.window = option == "--window";
    } else if (option == "--size" && hasValue) {
        int width = 0, height = 0;
        char tail = 0;
        if (std::sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width <= 0 || height <= 0 ||
            width > 8192 || height > 8192)
            return OptionTaken::Bad;
        choice.width = width;
        choice.height = height;
    } else if (option == "--layout" && hasValue) {
        const int layout = std::atoi(argv[++i]);
        if (layout < 0 || layout > 7)
            return OptionTaken::Bad;
        choice.layout = layout;
    } else {
        return OptionTaken::No;
    }
    return OptionTaken::Yes;
}

namespace {

void printMessageBox(void* /*context*/, const char* text, const char* title, int icon) {
    std::printf("MESSAGEBOX %s %s \"%s\"\n", icon == 0 ? "warning" : "error", title, text);
    std::fflush(stdout);
}

void printQuit(void* context, int exitCode) {
    std::printf("QUIT %d\n", exitCode);
    std::fflush(stdout);
    *static_cast<int*>(context) = exitCode;
}

}  // namespace

// The environment holds the address of _quitCode and of the window or loop, so it is filled before
// the control is created from it.
HostWindow::HostWindow(const Options& options) : _options(options) {
    _env.width = options.width;
    _env.height = options.height;
    _env.context = &_quitCode;
    _env.showMessageBox = &printMessageBox;
    _env.requestQuit = &printQuit;
    if (options.window) {
        _top = std::make_unique<QWidget>();
        _top->setWindowTitle(QString::fromUtf8(options.title));
        _top->resize(options.width, options.height);
        _env.parent = _top.get();
    } else {
        _loop = std::make_unique<platform::HeadlessUiLoop>();
        _env.uiLoop = _loop.get();
    }
    _control = VelmoraCreateControl(&_env);
}

// This body runs before the members are destroyed, so the control is released while its parent
// window or loop still exists.
HostWindow::~HostWindow() {
    if (_control != nullptr)
        _control->release();
}

void HostWindow::show() {
    if (_top) {
        for (auto* child : _top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(0, 0, _options.width, _options.height);
        _top->show();
        pumpFor(200);
    }
    if (_control == nullptr)
        return;
    _control->setBorderColor(0xFF808080);
    _control->setTextColor(0xFFFFFFFF);
    _control->setMarkedBorderColor(0xFFFFFF00);
    _control->setDraggingBorderColor(0xFF00FF00);
    _control->setAlphaBlending(255);
}

bool HostWindow::init(Checks& checks, int mode) {
    const bool initialised = _control != nullptr && _control->Init(static_cast<std::int16_t>(mode));
    std::printf("Init %s\n", initialised ? "true" : "false");
    std::fflush(stdout);
    return checks.expect(initialised, "Init");
}

// The condition is tested before the time, so one that already holds succeeds without pumping,
// even with a limit of 0.
bool HostWindow::pumpUntil(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Headless, the control's notices wait in the loop's queue; in a window they come as Qt
        // events, and a short sleep keeps the wait from spinning.
        if (_loop)
            _loop->pumpOne(std::chrono::milliseconds(2));
        else
            QThread::msleep(1);
    }
    return true;
}

void HostWindow::pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

bool HostWindow::saveScreenshot(const std::string& path) {
    if (_top)
        return _top->grab().save(QString::fromStdString(path), "PNG");
    velmora::Ref<velmora::ImageStream> stream;
    if (_control == nullptr || !_control->GetScreenshotEx(&stream, nullptr) || !stream)
        return false;
    std::ofstream file(path, std::ios::binary);
    const auto bytes = stream->bytes();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

int HostWindow::release() {
    if (_control != nullptr)
        _control->release();
    // Cleared so that the destructor or a second call does not release the control again.
    _control = nullptr;
    return VelmoraCanUnloadNow();
}

void HostWindow::finish(Checks& checks) {
    if (_control != nullptr) {
        _control->Cleanup();
        std::puts("Cleanup done");
    }
    const int unload = release();
    std::printf("VelmoraCanUnloadNow %d\n", unload);
    std::fflush(stdout);
    checks.expect(unload == 1, "VelmoraCanUnloadNow");
}

// Hands the outcome back, so a caller can check and branch in one expression.
bool Checks::expect(bool held, const char* what) {
    if (!held) {
        std::printf("CHECK FAILED %s\n", what);
        std::fflush(stdout);
        ++failed;
    }
    return held;
}

}  // namespace controlhost
