#include "remote/ServerEndpoint.h"

#include "remote/KeyUnlocker.h"
#include "store/InputRules.h"

QString ServerEndpoint::shownPort() const {
    return unusable && unusable->kind() == FailureKind::BadPort ? record.port : QString::number(port);
}

void ServerEndpoint::requireUsable() const {
    if (unusable)
        throw *unusable;
}

ServiceVerdicts::SudoPassword ServerEndpoint::sudo() const {
    return record.login.usesKey() && password.isEmpty() ? ServiceVerdicts::SudoPassword::None
                                                        : ServiceVerdicts::SudoPassword::OnInput;
}

QByteArray ServerEndpoint::sudoInput() const {
    return sudo() == ServiceVerdicts::SudoPassword::OnInput ? password.toUtf8() + '\n' : QByteArray();
}

ServiceVerdicts::Verdict ServerEndpoint::withKeyringReason(ServiceVerdicts::Verdict verdict) const {
    if (verdict.state == ServiceState::SudoRefused && sudoPasswordProblem)
        verdict.detail += u'\n' + sudoPasswordProblem->message();
    return verdict;
}

StatusReading ServerEndpoint::readingOf(const QString &serviceName, const ServiceVerdicts::Verdict &verdict) const {
    StatusReading reading;
    reading.serverIp = address();
    reading.port = port;
    reading.serviceName = serviceName;
    reading.text = verdict.statusText;
    reading.readAt = QDateTime::currentDateTime();
    reading.state = verdict.state;
    return reading;
}

ServerEndpoint endpointOf(ServerLogin login) {
    ServerEndpoint endpoint{std::move(login.record), 0, std::move(login.password), {}, {}};
    // A key server needs the keyring for sudo's password alone, and sudo may need none.
    if (endpoint.record.login.usesKey())
        endpoint.sudoPasswordProblem = std::move(login.passwordError);
    else
        endpoint.unusable = std::move(login.passwordError);
    // libssh would cut a larger number to 16 bits and knock on another port (65558 is 22).
    if (const auto port = InputRules::parsePort(endpoint.record.port))
        endpoint.port = *port;
    else
        endpoint.unusable = VelkoraError(Texts::tr("The stored port \"%1\" of the server %2 cannot be used: %3")
                                             .arg(endpoint.record.port, endpoint.address(), InputRules::portRule()),
                                         FailureKind::BadPort);
    return endpoint;
}

QCoro::Task<SshCredentials> credentialsFor(LoginMethod login, QString password, std::shared_ptr<KeyUnlocker> keys) {
    if (login.kind == LoginMethod::Kind::KeyFile) {
        PrivateKeyFile::Opened key = co_await keys->unlock(login.keyFile);
        co_return SshCredentials::withKey(std::move(key));
    }
    co_return login.kind == LoginMethod::Kind::Agent ? SshCredentials::fromAgent()
                                                     : SshCredentials::withPassword(std::move(password));
}
