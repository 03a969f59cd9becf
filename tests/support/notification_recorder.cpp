// A desktop notification service for the tests: takes org.freedesktop.Notifications on the session bus,
// answers Notify as a notification daemon does (with a new id), and prints each notification's summary and
// body as one line, "summary<TAB>body" (line feeds in the body as "\n"). Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <cstdio>

class Recorder : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override {
        if (message.member() == QLatin1String("Notify") && message.arguments().size() >= 5) {
            const QString summary = message.arguments().at(3).toString();
            QString body = message.arguments().at(4).toString();
            body.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            std::printf("%s\t%s\n", qPrintable(summary), qPrintable(body));
            std::fflush(stdout);
            bus.send(message.createReply(QVariantList{uint(++m_lastId)}));
        } else if (message.member() == QLatin1String("GetServerInformation")) {
            bus.send(message.createReply(QVariantList{QStringLiteral("velkora-test"), QStringLiteral("velkora"),
                                                      QStringLiteral("1"), QStringLiteral("1.2")}));
        } else {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        return true;
    }

private:
    uint m_lastId = 0;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Recorder recorder;
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
