#pragma once

#include <string>
#include <vector>

namespace app {

// Which of the two windowed programs an edition object serves: the notification program's
// editions name themselves differently.
enum class Program { Monitoring, Notification };

// The identity of one edition of the programs: names, file names, default ports and feature
// switches. Every edition answers the unbranded values below unless it overrides them. Texts are
// UTF-8 and owned by the object, which is immutable.
class Oem {
public:
    explicit Oem(Program program) : _program(program) {}
    virtual ~Oem() = default;
    Oem(const Oem&) = delete;
    Oem& operator=(const Oem&) = delete;

    Program getProgram() const { return _program; }

    // The program name of window and message titles.
    virtual std::string getName() const = 0;
    // The program's description for the system information and the general setup page.
    virtual std::string getTitle() const = 0;
    // The two programs' executables, which launch and version-check each other by these names.
    // Every edition installs them under the same names on Linux.
    virtual std::string getExecutableName() const { return "torvo2"; }
    virtual std::string getCallbackExecutableName() const { return "torvo-callback2"; }
    // Database files, relative to the application folder.
    virtual std::string getSetupFileName() const { return "setup.db"; }
    virtual std::string getDataFileName() const { return "app.db"; }
    virtual std::string getUserFileName() const { return "app.db"; }
    virtual std::string getSystemLogFileName() const { return "system.log"; }
    virtual std::string getDebugLogFileName() const { return "debug.log"; }
    virtual std::string getCallbackLogFileName() const { return "callback.log"; }
    // The extension of storage and backup files, without the dot.
    virtual std::string getStorageFileExtension() const { return "strg"; }
    virtual std::string getAdministratorName() const { return "Administrator"; }
    // Nothing reads this text.
    virtual std::string getEmptyText() const { return ""; }
    // A new site's live port.
    virtual int getLivePort() const { return 10101; }
    // The other default ports and three switches: nothing reads them.
    virtual int getPlaybackPort() const { return 10102; }
    virtual int getSetupPort() const { return 10103; }
    virtual int getNotificationPort() const { return 10110; }
    virtual bool getFirstSwitch() const { return true; }
    virtual bool getSecondSwitch() const { return true; }
    virtual bool getThirdSwitch() const { return true; }
    // Whether the site, discovered-site and favorite trees may start a drag.
    virtual bool isConnectionDragEnabled() const { return true; }
    // Whether the event search offers the G-sensor type.
    virtual bool hasGSensorEvents() const { return true; }
    // Whether the tool panel shows its map radio button.
    virtual bool hasMapPanel() const { return true; }
    // Empties names, then appends the login names offered in the site and login dialogs.
    virtual void getUserNames(std::vector<std::string>& names) const {
        names.assign({"Administrator", "Admin", "User"});
    }

private:
    Program _program;
};

}  // namespace app
