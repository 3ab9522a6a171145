#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/Velmora.h"
#include "foundation/DateTime.h"
#include "platform/HeadlessUiLoop.h"

// What every controlhost command shares with the others.
namespace controlhost {

// The recorder password: the first line of the file when given (a trailing CR dropped), else
// TORVO_PASSWORD; never from the command line, where other users could read it.
std::optional<std::string> hostPassword(const std::optional<std::string>& passwordFile);

// The smallest layout whose page holds every tile: 1, 4, 9, ... 64 tiles.
int pageLayoutFor(int tiles);

// "HOST:PORT" with a port of 1..65535 into its parts; false for anything else.
bool parseHostPort(const char* text, std::string& host, int& port);

// "YYYY-MM-DD HH:MM:SS" on the recorder's clock; nullopt for anything else or a time the
// control's dates cannot hold.
std::optional<foundation::DateTime> parseRecorderTime(const char* text);

// How a command hosts its control: --window (the default) or --headless, --size WxH, --layout L.
struct WindowChoice {
    bool window = true;
    int width = 640;
    int height = 480;
    std::optional<int> layout;
};

enum class OptionTaken { No, Yes, Bad };
// Takes one of WindowChoice's options at argv[i], moving i past its value. Bad (i at the value)
// for a size outside 1..8192 or a layout outside 0..7; No, i unchanged, for any other option.
OptionTaken takeWindowOption(int argc, char** argv, int& i, WindowChoice& choice);

struct Checks;

// The host's side of one control: the window its view fills (or, headless, the loop the host
// pumps as the control's UI thread), the environment handed to VelmoraCreateControl, and the
// control itself. Message boxes and quit requests the control hands its host are printed
// ("MESSAGEBOX ...", "QUIT n"), so no dialog waits for a user who is not there. A QApplication
// (or, headless, a QGuiApplication) must exist for the whole life of the object.
class HostWindow {
public:
    struct Options {
        bool window = true;
        int width = 640;
        int height = 480;
        const char* title = "controlhost";
    };

    explicit HostWindow(const Options& options);
    // Releases the control when release() has not.
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Null when VelmoraCreateControl made none.
    velmora::IVelmora* control() const { return _control; }
    // Null when headless.
    QWidget* top() const { return _top.get(); }

    // Shows the window with the control's view filling it (nothing headless), and gives the
    // control the look a monitoring program gives it from its settings before Init: grey
    // borders and white titles on black, opaque windows over the screen.
    void show();
    // Init with the drawing mode, printed ("Init true|false") and checked.
    bool init(Checks& checks, int mode = 2);
    // Runs Qt and the control's loop until the condition holds; false once limitMs passed.
    bool pumpUntil(const std::function<bool()>& condition, int limitMs);
    // Runs them for milliseconds, so that windows show and paint and notices arrive.
    void pumpFor(int milliseconds);
    // A PNG of what the user sees: the window's grab with every window over the view, or
    // headless the control's own screenshot. False when nothing was written.
    bool saveScreenshot(const std::string& path);
    // Releases the control; VelmoraCanUnloadNow afterwards (1: nothing of the library lives).
    int release();
    // The end of every command: Cleanup, release, and the check that nothing of the library
    // lives on, each printed.
    void finish(Checks& checks);

private:
    std::unique_ptr<QWidget> _top;
    std::unique_ptr<platform::HeadlessUiLoop> _loop;
    int _quitCode = -1;
    velmora::VelmoraHostEnv _env;
    velmora::IVelmora* _control = nullptr;
    Options _options;
};

// Counts and prints failed checks ("CHECK FAILED what").
struct Checks {
    int failed = 0;
    bool expect(bool held, const char* what);
};

}  // namespace controlhost
