#include "store/RecordCodec.h"

#include "store/VelkoraError.h"

using StoredJson::stringField;
using StoredJson::toUtf8;

namespace RecordCodec {

namespace {

constexpr const char *kDetailKey = "serviceDetail";
// After "serviceList", only when a survey found failed units that are not among the services.
constexpr const char *kDiscoveredKey = "failedUnits";
constexpr const char *kDiscoveryNoteKey = "failedUnitsNote";
// After the service's other keys, only when its status read said how it boots.
constexpr const char *kBootStateKey = "bootState";
constexpr const char *kBootPresetKey = "bootPreset";
constexpr const char *kSshKeyKey = "sshKey";
constexpr const char *kAgentWord = "agent";
constexpr const char *kNameKey = "name";
constexpr const char *kJumpHostKey = "jumpHost";
constexpr const char *kGroupsKey = "groups";

QString requiredText(const Json &record, const char *key, const QString &address) {
    if (auto text = stringField(record, key))
        return *text;
    throw VelkoraError(Texts::tr("The stored server %1 has no valid \"%2\".").arg(address, QLatin1String(key)));
}

// An empty array is a valid list. One element that is no text refuses the whole record, so no
// service is dropped silently.
QStringList servicesOf(const Json &record, const QString &address) {
    const auto services = record.find("services");
    if (services == record.end() || !services->is_array())
        throw VelkoraError(Texts::tr("The stored server %1 has no valid list of services.").arg(address));
    QStringList names;
    for (const Json &name : *services) {
        if (!name.is_string())
            throw VelkoraError(Texts::tr("The stored server %1 has a service name that is no text.").arg(address));
        names.append(StoredJson::fromUtf8(name.get<std::string>()));
    }
    return names;
}

LoginMethod loginOf(const Json &record, const QString &address) {
    const auto key = record.find(kSshKeyKey);
    if (key == record.end())
        return LoginMethod::password();
    // A value of another kind throws, since falling back to a password login would hide that a key
    // was configured.
    if (!key->is_string())
        throw VelkoraError(
            Texts::tr("The stored server %1 has an \"%2\" that is no text.").arg(address, QLatin1String(kSshKeyKey)));
    const QString text = StoredJson::fromUtf8(key->get<std::string>());
    // A key file's path is absolute, so no file is ever read as the word for the agent.
    return text == QLatin1String(kAgentWord) ? LoginMethod::agent() : LoginMethod::keyFileAt(text);
}

QString nameOf(const Json &record, const QString &address) {
    const auto name = record.find(kNameKey);
    if (name == record.end())
        return {};
    if (!name->is_string())
        throw VelkoraError(
            Texts::tr("The stored server %1 has a \"%2\" that is no text.").arg(address, QLatin1String(kNameKey)));
    return ServerRecord::boundedName(StoredJson::fromUtf8(name->get<std::string>()));
}

QString jumpHostOf(const Json &record, const QString &address) {
    const auto jumpHost = record.find(kJumpHostKey);
    if (jumpHost == record.end())
        return {};
    if (!jumpHost->is_string())
        throw VelkoraError(
            Texts::tr("The stored server %1 has a \"%2\" that is no text.").arg(address, QLatin1String(kJumpHostKey)));
    return StoredJson::fromUtf8(jumpHost->get<std::string>());
}

QStringList groupsOf(const Json &record, const QString &address) {
    const auto groups = record.find(kGroupsKey);
    if (groups == record.end())
        return {};
    const auto broken = [&] {
        return VelkoraError(Texts::tr("The stored server %1 has \"%2\" that are no list of texts.")
                                .arg(address, QLatin1String(kGroupsKey)));
    };
    if (!groups->is_array())
        throw broken();
    QStringList names;
    for (const Json &group : *groups) {
        if (!group.is_string())
            throw broken();
        names.append(StoredJson::fromUtf8(group.get<std::string>()));
    }
    return ServerRecord::boundedGroups(names);
}

QString textOf(const Json &entry, const char *key) {
    return stringField(entry, key).value_or(QString());
}

Json toJson(const ServiceStatus &service) {
    Json entry = Json::object();
    entry["serviceName"] = toUtf8(service.serviceName);
    entry["serviceState"] = toUtf8(ServiceStates::word(service.state));
    entry["serviceButtonText"] = toUtf8(ServiceStates::buttonText(service.state));
    entry["serviceButtonColor"] = "buttonColor";
    entry["serviceIconColor"] = "iconColor";
    if (ServiceStates::carriesDetail(service.state))
        entry[kDetailKey] = toUtf8(service.detail);
    if (const auto &boot = service.bootState) {
        entry[kBootStateKey] = toUtf8(BootStates::word(boot->file));
        if (boot->preset)
            entry[kBootPresetKey] = toUtf8(BootStates::presetWord(*boot->preset));
    }
    return entry;
}

// A word no version wrote reads as no boot state, and a preset without its state as nothing.
std::optional<BootState> bootStateOf(const Json &entry) {
    const auto file = BootStates::fromWord(textOf(entry, kBootStateKey));
    if (!file)
        return std::nullopt;
    return BootState{*file, BootStates::presetFromWord(textOf(entry, kBootPresetKey))};
}

ServiceStatus serviceStatus(const Json &entry) {
    ServiceStatus service;
    service.serviceName = textOf(entry, "serviceName");
    service.state = ServiceStates::fromWord(textOf(entry, "serviceState")).value_or(ServiceState::Unknown);
    service.detail = textOf(entry, kDetailKey);
    service.bootState = bootStateOf(entry);
    return service;
}

} // namespace

ServerRecord serverRecord(const Json &record) {
    ServerRecord server;
    server.address = requiredText(record, "ipAddress", QStringLiteral("record"));
    server.port = requiredText(record, "port", server.address);
    server.userName = requiredText(record, "userName", server.address);
    server.services = servicesOf(record, server.address);
    server.login = loginOf(record, server.address);
    server.name = nameOf(record, server.address);
    server.jumpHost = jumpHostOf(record, server.address);
    server.groups = groupsOf(record, server.address);
    return server;
}

void setLogin(Json &record, const LoginMethod &login) {
    switch (login.kind) {
    case LoginMethod::Kind::Password:
        // Erasing an absent key does nothing, so a record without a key login stays unchanged.
        record.erase(kSshKeyKey);
        return;
    case LoginMethod::Kind::Agent:
        record[kSshKeyKey] = kAgentWord;
        return;
    case LoginMethod::Kind::KeyFile:
        record[kSshKeyKey] = toUtf8(login.keyFile);
        return;
    }
}

void setName(Json &record, const QString &name) {
    const QString bounded = ServerRecord::boundedName(name);
    if (bounded.isEmpty())
        record.erase(kNameKey);
    else
        record[kNameKey] = toUtf8(bounded);
}

bool setJumpHost(Json &record, const QString &jumpHost) {
    if (jumpHost.isEmpty())
        return record.erase(kJumpHostKey) > 0;
    const std::string address = toUtf8(jumpHost);
    if (const auto kept = record.find(kJumpHostKey); kept != record.end() && *kept == address)
        return false;
    record[kJumpHostKey] = address;
    return true;
}

bool setGroups(Json &record, const QStringList &groups) {
    const QStringList bounded = ServerRecord::boundedGroups(groups);
    if (bounded.isEmpty())
        return record.erase(kGroupsKey) > 0;
    Json names = Json::array();
    for (const QString &group : bounded)
        names.push_back(toUtf8(group));
    if (const auto kept = record.find(kGroupsKey); kept != record.end() && *kept == names)
        return false;
    record[kGroupsKey] = std::move(names);
    return true;
}

QStringList keyFiles(const QList<Json> &records) {
    QStringList files;
    for (const Json &record : records) {
        // Looks at this one key instead of calling serverRecord(), so a record refused for a
        // missing port still names its key file. Stored values "/a", "agent", "/b", "/a" give
        // "/a", "/b".
        const auto key = stringField(record, kSshKeyKey);
        if (key && *key != QLatin1String(kAgentWord) && !files.contains(*key))
            files.append(*key);
    }
    return files;
}

Json toJson(const ServerStatus &server) {
    Json services = Json::array();
    Json discovered = Json::array();
    for (const ServiceStatus &service : server.services)
        (service.discovered ? discovered : services).push_back(toJson(service));
    Json entry = Json::object();
    entry["serverIp"] = toUtf8(server.serverIp);
    entry["serverState"] = server.state == ServerState::Offline ? "offline" : "online";
    entry["serviceList"] = std::move(services);
    if (!discovered.empty())
        entry[kDiscoveredKey] = std::move(discovered);
    if (!server.discoveryNote.isEmpty())
        entry[kDiscoveryNoteKey] = toUtf8(server.discoveryNote);
    return entry;
}

ServerStatus serverStatus(const Json &entry) {
    ServerStatus server;
    server.serverIp = textOf(entry, "serverIp");
    server.state =
        textOf(entry, "serverState") == QLatin1String("offline") ? ServerState::Offline : ServerState::Online;
    if (const auto services = entry.find("serviceList"); services != entry.end() && services->is_array()) {
        for (const Json &service : *services)
            server.services.append(serviceStatus(service));
    }
    if (const auto units = entry.find(kDiscoveredKey); units != entry.end() && units->is_array()) {
        for (const Json &unit : *units) {
            ServiceStatus found = serviceStatus(unit);
            found.discovered = true;
            server.services.append(std::move(found));
        }
    }
    server.discoveryNote = textOf(entry, kDiscoveryNoteKey);
    return server;
}

} // namespace RecordCodec
