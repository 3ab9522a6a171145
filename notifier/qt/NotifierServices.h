#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace notifier {

// The window's message boxes, behind a seam so that tests answer them.
class NotifierPrompts {
public:
    virtual ~NotifierPrompts() = default;
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
    virtual void warn(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The fatal start-up box (stop icon); an empty caption is the framework's default.
    virtual void critical(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// Modal message boxes.
class QtNotifierPrompts final : public NotifierPrompts {
public:
    bool askYesNo(QWidget* parent, const QString& caption, const QString& text) override;
    void warn(QWidget* parent, const QString& caption, const QString& text) override;
    void critical(QWidget* parent, const QString& caption, const QString& text) override;
};

// Starts another program, detached: nothing of it stays to be reaped.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Nothing when it started, else the reason it did not.
    virtual std::optional<QString> start(const QString& program, const QStringList& arguments,
                                         const QString& workingFolder) = 0;
};

// The program starts in workingFolder, our application folder, and is told it as TORVO_APP_DIR,
// so that the monitoring program opens the settings file this one has open.
class DetachedLauncher final : public ProgramLauncher {
public:
    std::optional<QString> start(const QString& program, const QStringList& arguments,
                                 const QString& workingFolder) override;
};

// The event sound: plays the sound file, or stays silent and traces why.
class EventSound {
public:
    virtual ~EventSound() = default;
    virtual void play() = 0;
};

// The notification area: the icon with its tip and menu, and the notification of an event while
// the window is hidden. Where no tray exists, notifications go to the desktop's notification
// service instead.
class NotifierTray {
public:
    virtual ~NotifierTray() = default;
    // Whether an icon can sit in a tray: a window hidden without one could never be opened.
    virtual bool available() const = 0;
    virtual void setTip(const QString& tip) = 0;
    virtual void showBalloon(const QString& title, const QString& text) = 0;
    // Takes the icon away, for good.
    virtual void remove() = 0;

    // Set by the window: Open (activation, a click on a notification, the menu's Open) and
    // the menu's Close; menuAllowed false shows no menu.
    std::function<void()> onOpen;
    std::function<void()> onClose;
    std::function<bool()> menuAllowed;
};

}  // namespace notifier
