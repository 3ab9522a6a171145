// fakedesktop: a stand-in for the desktop's notification service, for tests on a private
// session bus (run it under dbus-run-session, never on a user's own bus). It owns the name
// org.freedesktop.Notifications and answers Notify with ids counting from 1; each call is
// printed as one line on stdout:
//
//     NOTIFY <id> app=<app_name> replaces=<replaces_id> summary=<summary> body=<body>
//            actions=<a|b|...> timeout=<expire_timeout>
//
// A line "invoke <id> <action>" on stdin emits ActionInvoked(id, action). "ready" is printed
// once the name is owned; the program ends when stdin closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

class NotificationService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
            "direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
            "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Notify")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 8) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("8 arguments")));
            return true;
        }
        const uint id = ++_lastId;
        const QString line =
            QStringLiteral("NOTIFY %1 app=%2 replaces=%3 summary=%4 body=%5 actions=%6 timeout=%7")
                .arg(id)
                .arg(arguments[0].toString())
                .arg(arguments[1].toUInt())
                .arg(arguments[3].toString(), arguments[4].toString(),
                     arguments[5].toStringList().join(QLatin1Char('|')))
                .arg(arguments[7].toInt());
        std::cout << line.toStdString() << std::endl;
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

private:
    uint _lastId = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    NotificationService service;
    if (!bus.isConnected() || !bus.registerVirtualObject(QString::fromLatin1(kPath), &service) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        std::cerr << "fakedesktop: cannot own " << kService << " on the session bus\n";
        return 2;
    }
    std::cout << "ready" << std::endl;

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            QCoreApplication::quit();
            return;
        }
        const QStringList words = QString::fromStdString(command).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("invoke")) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"));
            signal << words[1].toUInt() << words[2];
            bus.send(signal);
            std::cout << "invoked " << words[1].toStdString() << std::endl;
        }
    });
    return QCoreApplication::exec();
}
