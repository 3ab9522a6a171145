// fakedesktop: a stand-in for the desktop's notification service, for tests on a private
// session bus (run it under dbus-run-session, never on a user's own bus). It owns the name
// org.freedesktop.Notifications and answers Notify with ids counting from 1; each call is
// printed on stdout as one JSON line:
//
//     {"id":1,"app_name":"...","replaces_id":0,"summary":"...","body":"...",
//      "actions":["default","Open"],"expire_timeout":10000}
//
// A line "invoke <id> <action>" on stdin emits ActionInvoked(id, action). "ready" is printed
// once the name is owned; the program ends when stdin closes.
//
// With --tray it also owns org.kde.StatusNotifierWatcher with a host registered, so that Qt's
// tray takes its StatusNotifierItem path on a display without a tray. Each item that registers
// is printed as "ITEM <service> <path>"; a line "activate" on stdin calls Activate(0, 0) on the
// last one and prints "activated".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// The bus name and the interface have the same text but separate uses: kService is claimed with
// registerService, while kInterface is matched in calls and put on signals.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
const char* const kWatcherService = "org.kde.StatusNotifierWatcher";
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kWatcherInterface = "org.kde.StatusNotifierWatcher";
const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Takes the raw messages for its path and writes the replies itself, so no Qt meta-object or
// adaptor describes the methods.
class NotificationService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        // The eight "in" arguments of Notify are the ones handleMessage counts and indexes, so a
        // change here needs the same change there.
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

    // Returns true even after an error reply, because true tells Qt that the message has been
    // dealt with. Calls other than Notify on this interface are answered with UnknownMethod, so a
    // caller gets an error instead of waiting for its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Notify")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        // The count must be checked before the list is indexed below. Types are not checked:
        // QVariant turns a value it can't convert into 0 or an empty string.
        if (arguments.size() != 8) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("8 arguments")));
            return true;
        }
        // Counts up before use, so the first id is 1. A call that replaces an earlier notification
        // gets a new id as well: a second call with replaces_id 1 is answered with 2.
        const uint id = ++_lastId;
        QJsonObject record;
        // QJsonValue has no constructor for uint, so the ids are widened to qint64, which holds
        // the full unsigned range. Arguments 2 and 6, the icon and the hints, are left out of the
        // record.
        record.insert(QStringLiteral("id"), static_cast<qint64>(id));
        record.insert(QStringLiteral("app_name"), arguments[0].toString());
        record.insert(QStringLiteral("replaces_id"), static_cast<qint64>(arguments[1].toUInt()));
        record.insert(QStringLiteral("summary"), arguments[3].toString());
        record.insert(QStringLiteral("body"), arguments[4].toString());
        record.insert(QStringLiteral("actions"), QJsonArray::fromStringList(arguments[5].toStringList()));
        record.insert(QStringLiteral("expire_timeout"), arguments[7].toInt());
        // Compact form keeps the record on one line, and endl flushes it, so a test reading
        // through a pipe sees it at once. It is written before the reply is sent, so the line is
        // out by the time the caller has its id.
        std::cout << QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() << std::endl;
        // The variant must hold a uint to travel as D-Bus type "u"; an int would go out as "i" and
        // not match the declared result.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

private:
    uint _lastId = 0;
};

// The tray host's registry: a host is always there, and items register by service name (or
// by object path, with the sender as the service).
class StatusNotifierWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        // The three properties listed here are answered by property(), whose value types must
        // match these signatures.
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    // Introspection and property calls are sorted out first; the registration methods are then
    // matched by member name alone, whatever interface the call names.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("Introspect")) {
            // introspect() yields only the interface element, while a reply to Introspect needs a
            // node element around it.
            connection.send(message.createReply(QStringLiteral("<node>") + introspect(message.path()) +
                                                QStringLiteral("</node>")));
            return true;
        }
        if (message.interface() == QLatin1String(kPropertiesInterface)) {
            if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
                // Get is declared to return a variant, so the value is wrapped in QDBusVariant; a
                // bare value would go out under its own type. The first argument, the interface
                // name, is not looked at.
                connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(property(arguments[1].toString())))));
            } else if (message.member() == QLatin1String("GetAll")) {
                QVariantMap all;
                for (const char* name :
                     {"RegisteredStatusNotifierItems", "IsStatusNotifierHostRegistered", "ProtocolVersion"}) {
                    all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
                }
                // A QVariantMap is sent as a{sv}, which wraps each value in a variant, so
                // QDBusVariant isn't needed here as it is for Get.
                connection.send(message.createReply(QVariant::fromValue(all)));
            } else {
                // Set ends up here too, in keeping with the read-only properties.
                connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            }
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierItem") && arguments.size() == 1) {
            QString service = arguments[0].toString();
            QString path = QStringLiteral("/StatusNotifierItem");
            // An argument starting with a slash is an object path, and the item is then reached at
            // the sender's unique name. "/my/item" from :1.5 gives service ":1.5" and path
            // "/my/item"; "org.example.App" keeps its name and the default path.
            if (service.startsWith(QLatin1Char('/'))) {
                path = service;
                service = message.service();
            }
            // Service and path are joined without a separator, as in ":1.5/StatusNotifierItem". An
            // item that registers twice is listed twice, and entries stay until the program ends.
            _items.append(service + path);
            _lastService = service;
            _lastPath = path;
            std::cout << "ITEM " << service.toStdString() << ' ' << path.toStdString() << std::endl;
            connection.send(message.createReply());
            connection.send(QDBusMessage::createSignal(QString::fromLatin1(kWatcherPath),
                                                       QString::fromLatin1(kWatcherInterface),
                                                       QStringLiteral("StatusNotifierItemRegistered"))
                            << service + path);
            return true;
        }
        if (message.member() == QLatin1String("RegisterStatusNotifierHost")) {
            // Nothing is stored, since the property reports a host as registered from the start.
            connection.send(message.createReply());
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    // Activate(0, 0) on the item registered last; false when none has registered.
    bool activateLast(const QDBusConnection& connection) const {
        // The service and path are set together on registration, so testing one is enough.
        if (_lastService.isEmpty()) {
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(_lastService, _lastPath,
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        // Two ints, the x and y of the click, both sent as D-Bus type "i".
        call << 0 << 0;
        // send only queues the call and does not wait for an answer, so true means that it was
        // sent, not that the item acted on it.
        return connection.send(call);
    }

private:
    // Serves both Get and GetAll. The C++ type picks the D-Bus type: the string list goes out as
    // "as", the bool as "b" and the int as "i".
    QVariant property(const QString& name) const {
        if (name == QLatin1String("RegisteredStatusNotifierItems")) {
            return _items;
        }
        if (name == QLatin1String("IsStatusNotifierHostRegistered")) {
            return true;
        }
        if (name == QLatin1String("ProtocolVersion")) {
            return 0;
        }
        return {};
    }

    QStringList _items;
    QString _lastService;
    QString _lastPath;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    NotificationService service;
    // The object is registered before the name is claimed, so a client that sees the name appear
    // already finds something at the path. The tray part below keeps the same order.
    if (!bus.isConnected() || !bus.registerVirtualObject(QString::fromLatin1(kPath), &service) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        std::cerr << "fakedesktop: cannot own " << kService << " on the session bus\n";
        return 2;
    }
    // Made even without --tray, because the stdin handler refers to it, but it is put on the bus
    // only when the option is given.
    StatusNotifierWatcher watcher;
    const bool tray = application.arguments().contains(QStringLiteral("--tray"));
    if (tray && (!bus.registerVirtualObject(QString::fromLatin1(kWatcherPath), &watcher) ||
                 !bus.registerService(QString::fromLatin1(kWatcherService)))) {
        std::cerr << "fakedesktop: cannot own " << kWatcherService << " on the session bus\n";
        return 2;
    }
    // A test can wait for this line before it starts its client: by now each requested name is
    // owned.
    std::cout << "ready" << std::endl;

    // Watching descriptor 0 from the event loop lets one thread serve both stdin and the bus, so
    // the two handlers never run at the same time and need no lock.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        // End of input is the normal way to stop: a test that closes its end of the pipe, or dies,
        // ends this process too.
        if (!std::getline(std::cin, command)) {
            QCoreApplication::quit();
            return;
        }
        // Repeated blanks count as one separator. An action name containing a blank makes more
        // than three words, so the line is ignored without output.
        const QStringList words = QString::fromStdString(command).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("invoke")) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"));
            // toUInt yields a uint, which matches the "u" of ActionInvoked. The id isn't compared
            // with those handed out, so a test can also invoke one that was never issued.
            signal << words[1].toUInt() << words[2];
            bus.send(signal);
            std::cout << "invoked " << words[1].toStdString() << std::endl;
        } else if (words.size() == 1 && words[0] == QLatin1String("activate") && tray) {
            // "no item" tells a test that nothing has registered yet.
            std::cout << (watcher.activateLast(bus) ? "activated" : "no item") << std::endl;
        }
    });
    return QCoreApplication::exec();
}
