#pragma once

#include <string>
#include <vector>

#include "app/oem/Oem.h"

namespace app {

// The eight editions. They differ from the unbranded values in their names, and one (RUV) in
// its switches and login names. The original Windows executables were named per edition (for
// example "Torvo2.exe" and "TorvoCallback2.exe", "VOLSK.exe" and "VOLSKCallback.exe"); on Linux
// every edition installs torvo2 and torvo-callback2, so the names of Oem hold for all.

// Answers name and title from the pair of the program it serves.
class BrandedOem : public Oem {
public:
    std::string getName() const override { return isNotification() ? _notificationName : _monitoringName; }
    std::string getTitle() const override { return isNotification() ? _notificationTitle : _monitoringTitle; }

protected:
    BrandedOem(Program program, const char* monitoringName, const char* monitoringTitle,
               const char* notificationName, const char* notificationTitle)
        : Oem(program),
          _monitoringName(monitoringName),
          _monitoringTitle(monitoringTitle),
          _notificationName(notificationName),
          _notificationTitle(notificationTitle) {}

private:
    bool isNotification() const { return getProgram() == Program::Notification; }

    const char* _monitoringName;
    const char* _monitoringTitle;
    const char* _notificationName;
    const char* _notificationTitle;
};

class OemBLANK11 : public BrandedOem {
public:
    explicit OemBLANK11(Program program)
        : BrandedOem(program, "TORVO", "Network Monitoring Software", "TORVO Callback",
                     "Network Notification Software") {}
};

class OemBLANK12 : public BrandedOem {
public:
    explicit OemBLANK12(Program program)
        : BrandedOem(program, "TORVO", "Network Monitoring Software", "TORVO Callback",
                     "Network Notification Software") {}
};

class OemHOLVANTE : public BrandedOem {
public:
    explicit OemHOLVANTE(Program program)
        : BrandedOem(program, "TERNA4100", "GRUDA Control Center", "TERNA4100 Callback",
                     "GRUDA Control Center") {}
};

class OemZORPA : public BrandedOem {
public:
    explicit OemZORPA(Program program)
        : BrandedOem(program, "JUX", "Network Monitoring Software", "JUX Callback",
                     "Network Notification Software") {}
};

class OemPELTA : public BrandedOem {
public:
    explicit OemPELTA(Program program)
        : BrandedOem(program, "Moxaren", "Network Monitoring Software", "Moxaren Callback",
                     "Network Monitoring Software") {}
};

class OemRUV : public BrandedOem {
public:
    explicit OemRUV(Program program)
        : BrandedOem(program, "VOLSK", "Network Monitoring Software", "VOLSKCallback",
                     "Network Notification Software") {}

    bool isConnectionDragEnabled() const override { return false; }
    bool hasGSensorEvents() const override { return false; }
    bool hasMapPanel() const override { return false; }
    void getUserNames(std::vector<std::string>& names) const override { names.assign({"Administrator"}); }
};

class OemQX : public BrandedOem {
public:
    explicit OemQX(Program program)
        : BrandedOem(program, "Wendlebrook", "Network Monitoring Software", "Wendlebro Callback",
                     "Network Notification Software") {}
};

class OemKARVO : public BrandedOem {
public:
    explicit OemKARVO(Program program)
        : BrandedOem(program, "Karvo Network Monitor", "Network Monitoring Software", "Karvo Callback",
                     "Network Notification Software") {}
};

}  // namespace app
