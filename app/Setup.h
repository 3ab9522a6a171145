#pragma once

#include <set>
#include <string>
#include <string_view>

#include "app/SetupDefaults.h"
#include "app/SetupTable.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace app {

// Told which groups of settings changed, as flags of Setup::Group.
class ISetupListener {
public:
    virtual ~ISetupListener() = default;
    virtual void onSetupChanged(int flags) = 0;
};

// The settings store's shape: a mutex, the table and the listeners, with the four operations a
// concrete store supplies.
class AbstractSetup {
public:
    virtual ~AbstractSetup() = default;
    AbstractSetup(const AbstractSetup&) = delete;
    AbstractSetup& operator=(const AbstractSetup&) = delete;

    // Copies every row into the settings table of the file at path; false on any failure.
    virtual bool exportTo(const std::string& path) = 0;
    // Copies the rows of the file at path in; false on any failure.
    virtual bool importFrom(const std::string& path) = 0;
    // Writes the default rows into a new file's table.
    virtual void writeDefaults(SetupTable& table) = 0;
    // Runs after every open.
    virtual void afterOpen(SetupTable& table) = 0;

protected:
    AbstractSetup() = default;

    // lock rule: guards _table for the locked getters and grouped writes; a grouped write holds it
    // inside its SetupTransaction from begin() to the guard's end, which the analysis cannot follow.
    foundation::Mutex _mutex;
    SetupTable _table;
    std::set<ISetupListener*> _listeners;  // not owned
};

// All settings of both programs, as key/value rows of the table "setup" in the settings file,
// which both programs open at once. The file is shared through SQLite's locks with a busy
// time-out; within the process, the locked getters and grouped writes take a recursive mutex, so
// a getter inside a grouped write works.
//
// The process's one is getInstance(); tests construct their own with their own defaults record
// and busy time-out.
class Setup : public AbstractSetup, public foundation::ISingleton {
public:
    // Groups of settings, as told to listeners and to the notification program.
    enum Group : int {
        kSystem = 0x1,
        kDisplay = 0x2,
        kSequence = 0x4,
        kUsers = 0x8,
        kAudio = 0x10000,
        kLanguage = 0x20000,
        kAll = -1,
    };
    static constexpr int kBusyTimeoutMs = 5000;

    // defaults must outlive the store.
    explicit Setup(SetupDefaults& defaults = SetupDefaults::process(), int busyTimeoutMs = kBusyTimeoutMs);
    static Setup& getInstance();

    // Opens the settings file at path (UTF-8). A file that does not exist yet is made with mode
    // 0600 and gets the table and the default rows in one transaction, as does an existing one
    // that holds no table at all (the other program's new file before it wrote anything); an
    // existing file keeps its mode, and one that holds a table gets no defaults. Throws
    // DatabaseException when the file cannot be opened.
    void open(const std::string& path);

    int getInt(std::string_view key, int fallback);
    bool getBool(std::string_view key, bool fallback);

    // Takes the mutex and begins a grouped write; the guard commits, or rolls back when it ends
    // uncommitted, and releases the mutex either way. Writers call the table's setters between.
    [[nodiscard]] SetupTransaction begin();

    // Adds listener (not owned) unless it is there. A listener removes itself before it dies.
    void addListener(ISetupListener* listener);
    // Forgets listener; one that was never added is no error.
    void removeListener(ISetupListener* listener);
    // Whether listener is added: a listener that died without removing itself would be told.
    bool hasListener(const ISetupListener* listener) const;
    // Calls every listener with flags on the calling thread; one removed during the walk is not
    // called after its removal.
    void notifyListeners(int flags);

    SetupTable& table() { return _table; }
    const SetupDefaults& defaults() const { return _defaults; }

    bool exportTo(const std::string& path) override;
    // Keeps this file's "Magic" and "Version" rows.
    bool importFrom(const std::string& path) override;
    void writeDefaults(SetupTable& table) override;
    void afterOpen(SetupTable&) override {}

private:
    SetupDefaults& _defaults;
    int _busyTimeoutMs;
};

}  // namespace app
