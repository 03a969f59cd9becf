#include "CheckServicesState.h"

#include "DataBase.h"
#include "ServiceVerdicts.h"
#include "SshCommandChannel.h"
#include "VelkoraError.h"

#include <QCoroTimer>

using StoredJson::stringField;

namespace {

constexpr std::chrono::milliseconds kPauseBeforeStatusRead{200};
constexpr std::chrono::milliseconds kPauseAfterAction{1000};

// The login data of a stored server record, checked before any connection is tried.
struct Endpoint {
    QString address;
    int port = 0;
    QString userName;
    QString password;
};

QString requiredText(const Json &record, const char *key, const QString &address) {
    if (auto text = stringField(record, key))
        return *text;
    throw VelkoraError(QStringLiteral("The stored server %1 has no valid \"%2\".").arg(address, QLatin1String(key)));
}

Endpoint endpointOf(const Json &record) {
    Endpoint endpoint;
    endpoint.address = requiredText(record, "ipAddress", QStringLiteral("record"));
    const QString port = requiredText(record, "port", endpoint.address);
    bool parsed = false;
    endpoint.port = port.toInt(&parsed, 10);
    if (!parsed)
        throw VelkoraError(
            QStringLiteral("The port \"%1\" of the stored server %2 is not a number.").arg(port, endpoint.address));
    endpoint.userName = requiredText(record, "userName", endpoint.address);
    endpoint.password = stringField(record, "password").value_or(QString());
    return endpoint;
}

QStringList servicesOf(const Json &record, const QString &address) {
    const auto services = record.find("services");
    if (services == record.end() || !services->is_array())
        throw VelkoraError(QStringLiteral("The stored server %1 has no valid list of services.").arg(address));
    QStringList names;
    for (const Json &name : *services) {
        if (!name.is_string())
            throw VelkoraError(QStringLiteral("The stored server %1 has a service name that is no text.").arg(address));
        names.append(QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

QByteArray passwordLine(const QString &password) {
    return password.toUtf8() + '\n';
}

Json serverEntry(const QString &address, const char *state, const Json &services) {
    Json entry = Json::object();
    entry["serverIp"] = address.toStdString();
    entry["serverState"] = state;
    entry["serviceList"] = services;
    return entry;
}

} // namespace

CheckServicesState::CheckServicesState(SshLimits limits)
    : CheckServicesState(DataBase::instance(), limits) {}

CheckServicesState::CheckServicesState(DataBase &store, SshLimits limits)
    : m_store(store)
    , m_limits(limits) {}

QString CheckServicesState::serverErrorTitle(const QString &address, int port) {
    return QStringLiteral("error : ") + address + QStringLiteral("  : ") + QString::number(port);
}

void CheckServicesState::serverErrorShowDialog(const ErrorDialogOpener &context, const QString &address, int port,
                                               const QString &error) const {
    if (context)
        context(serverErrorTitle(address, port), error);
}

QCoro::Task<QList<Json>> CheckServicesState::serversChecker(ErrorDialogOpener context) {
    const QList<Json> records = co_await m_store.getServerList();
    if (records.isEmpty())
        co_return {};
    QList<Json> entries;
    for (const Json &record : records) {
        entries.append(co_await surveyServer(record, context));
        // Each merge is visible to the read below at once; the disk follows on its own.
        m_store.saveOrUpdateServersData(entries);
    }
    co_return co_await m_store.fetchData();
}

QCoro::Task<Json> CheckServicesState::surveyServer(const Json &record, const ErrorDialogOpener &context) {
    // A malformed record ends the whole survey, before its server is contacted.
    const Endpoint endpoint = endpointOf(record);
    const QStringList services = servicesOf(record, endpoint.address);
    Json serviceList = Json::array();
    try {
        SshCommandChannel channel(m_limits);
        co_await channel.open(endpoint.address, endpoint.port, endpoint.userName, endpoint.password);
        for (const QString &name : services) {
            const QByteArray output =
                co_await channel.runCommand(ServiceVerdicts::statusQuery(name), passwordLine(endpoint.password));
            const QString verdict = ServiceVerdicts::surveyVerdict(ServiceVerdicts::decodeStrictUtf8(output));
            serviceList.push_back(ServiceVerdicts::serviceEntry(name, verdict));
        }
        co_await channel.close();
        co_return serverEntry(endpoint.address, "online", serviceList);
    } catch (const std::exception &failure) {
        serverErrorShowDialog(context, endpoint.address, endpoint.port, describeFailure(failure));
    }
    serviceList = Json::array();
    for (const QString &name : services)
        serviceList.push_back(ServiceVerdicts::serviceEntry(name, QStringLiteral("offline")));
    co_return serverEntry(endpoint.address, "offline", serviceList);
}

QCoro::Task<QString> CheckServicesState::serviceState(QString serverIp, QString serviceName) {
    co_return co_await readServiceState(std::move(serverIp), std::move(serviceName), std::nullopt);
}

QCoro::Task<QString> CheckServicesState::statusStartStopService(QString serverIp, QString serviceName,
                                                                QString serviceAction) {
    co_return co_await readServiceState(std::move(serverIp), std::move(serviceName), std::move(serviceAction));
}

QCoro::Task<QString> CheckServicesState::readServiceState(QString serverIp, QString serviceName,
                                                          std::optional<QString> action) {
    const QList<Json> records = co_await m_store.getServerList();
    std::optional<Endpoint> endpoint;
    for (const Json &record : records) {
        if (stringField(record, "ipAddress") == serverIp)
            endpoint = endpointOf(record); // should several match, the last one counts
    }
    if (!endpoint)
        throw VelkoraError(QStringLiteral("No server with the address %1 is configured.").arg(serverIp));

    SshCommandChannel channel(m_limits);
    co_await channel.open(endpoint->address, endpoint->port, endpoint->userName, endpoint->password);
    const QByteArray input = passwordLine(endpoint->password);
    if (action) {
        co_await channel.runCommand(ServiceVerdicts::actionCommand(*action, serviceName), input);
        co_await QCoro::sleepFor(kPauseAfterAction);
    } else {
        co_await QCoro::sleepFor(kPauseBeforeStatusRead);
    }
    const QByteArray output = co_await channel.runCommand(ServiceVerdicts::statusQuery(serviceName), input);
    const QString text = ServiceVerdicts::decodeStrictUtf8(output);
    co_await channel.close();
    co_return ServiceVerdicts::singleVerdict(text);
}
